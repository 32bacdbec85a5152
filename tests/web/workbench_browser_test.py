#!/usr/bin/python3
"""The pharmacists' workbench in headless Chromium, against the real pylo-serve.

The service runs on the demo reference database with a fresh SQLite record
store and accounts made with `pylo-serve user add`. The HIS side (reviews,
outcome, appeal) speaks to the service over HTTP with the review token; the
pharmacist and the auditor use the page. Screenshots of each page go to
SHOTS_DIR.

Usage: workbench_browser_test.py PYLO_SERVE DATA_DIR SHOTS_DIR
"""

import http.client
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from selenium import webdriver
from selenium.common.exceptions import TimeoutException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select, WebDriverWait

SERVE, DATA, SHOTS = sys.argv[1:4]
FOREIGN_ORIGIN = 'http://intranet.example.org'
PASSWORDS = {'王药师': 'Pharm-2026-wang', '赵药师': 'Pharm-2026-zhao', '李药师': 'Pharm-2026-li', '审计员': 'Audit-2026-chen'}
ROLES = {'王药师': 'pharmacist', '赵药师': 'pharmacist', '李药师': 'pharmacist', '审计员': 'auditor'}
# The demo sample: warfarin with fluconazole, a paracetamol duplicate, an earlier reaction to penicillin.
PRESCRIPTION = [
    {'drugcode1': 101, 'drugname': '华法林', 'iroute': 1},
    {'drugcode1': 109, 'drugname': '氟康唑', 'iroute': 1},
    {'drugcode1': 196, 'drugname': '氨酚伪麻', 'iroute': 1},
    {'drugcode1': 176, 'drugname': '头孢呋辛', 'iroute': 4},
]
HISTORY = [
    {'drugcode1': 178, 'drugname': '青霉素', 'sParID': '100000', 'sotherpar': ''},
    {'drugcode1': 108, 'drugname': '对乙酰氨基酚', 'sParID': '100000', 'sotherpar': '服药后全身皮疹'},
]


class Service_:
    """pylo-serve on a free loopback port, with its own record store and accounts."""

    def __init__(self):
        self.work = tempfile.mkdtemp(prefix='pylo-workbench-')
        self.records = os.path.join(self.work, 'records.sqlite')
        self.token = 'his-review-token-0123456789abcdef'
        self.audit = 'audit-token-0123456789abcdef'
        for name, value in (('token', self.token), ('audit-token', self.audit)):
            with open(os.path.join(self.work, name), 'w') as file:
                file.write(value + '\n')
        for number, (name, role) in enumerate(ROLES.items()):
            password_file = os.path.join(self.work, f'password-{number}')
            with open(password_file, 'w') as file:
                file.write(PASSWORDS[name] + '\n')
            subprocess.run([SERVE, 'user', 'add', name, '--role', role, '--password-file', password_file,
                            '--records', self.records], check=True, capture_output=True, timeout=60)
        self.log = open(os.path.join(self.work, 'serve.log'), 'w+')
        self.process = subprocess.Popen(
            [SERVE, '--data', DATA, '--listen', '127.0.0.1:0', '--threads', '2', '--records', self.records,
             '--token-file', os.path.join(self.work, 'token'),
             '--audit-token-file', os.path.join(self.work, 'audit-token')],
            stdout=subprocess.DEVNULL, stderr=self.log)
        self.port = self._wait_for_port()
        self.origin = f'http://127.0.0.1:{self.port}'

    def _wait_for_port(self):
        deadline = time.time() + 60
        while time.time() < deadline:
            self.log.seek(0)
            found = re.search(r' on 127\.0\.0\.1:(\d+) ', self.log.read())
            if found:
                return int(found.group(1))
            if self.process.poll() is not None:
                break
            time.sleep(0.1)
        self.log.seek(0)
        raise RuntimeError('pylo-serve did not start:\n' + self.log.read())

    def request(self, method, path, body=None, headers=None):
        """(status, headers, parsed JSON or text) of one HTTP request."""
        connection = http.client.HTTPConnection('127.0.0.1', self.port, timeout=30)
        all_headers = dict(headers or {})
        data = None
        if body is not None:
            data = json.dumps(body, ensure_ascii=False).encode()
            all_headers['Content-Type'] = 'application/json'
        connection.request(method, path, body=data, headers=all_headers)
        response = connection.getresponse()
        text = response.read().decode('utf-8', 'replace')
        connection.close()
        try:
            parsed = json.loads(text) if text else None
        except ValueError:
            parsed = text
        return response.status, response.headers, parsed

    def his(self, method, path, body=None):
        return self.request(method, path, body, {'Authorization': f'Bearer {self.token}'})

    def sign_in(self, name, password, origin=None):
        headers = {'Origin': origin} if origin else {}
        status, headers, body = self.request('POST', '/v1/workbench/session', {'name': name, 'password': password},
                                             headers)
        cookie = (headers.get('Set-Cookie') or '').split(';')[0]
        return status, body, cookie

    def stop(self):
        ended_before = self.process.poll()
        self.process.terminate()
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
        if ended_before is not None or self.process.returncode not in (0, -15):
            # The service died or ended badly: its own words say why (a sanitizer's report included).
            self.log.seek(0)
            sys.stderr.write(f'pylo-serve ended with {self.process.returncode}:\n' + self.log.read()[-20000:])
        self.log.close()
        shutil.rmtree(self.work, ignore_errors=True)


def send_review(service, patient, prescription_id):
    body = {'prescription': PRESCRIPTION, 'history': HISTORY, 'docLevel': 1, 'patientId': patient,
            'prescriber': '张医生', 'department': '心内科', 'prescriptionId': prescription_id}
    status, headers, answer = service.his('POST', '/v1/reviews/group', body)
    assert status == 200, (status, answer)
    record_id = headers.get('Pylo-Record-Id')
    assert record_id, 'the review answer names no record'
    return record_id


def send_long_review(service):
    """200 lines of the demo's drugs, each several times: thousands of findings."""
    body = {'prescription': [{'drugcode1': 101 + i % 90, 'iroute': 1} for i in range(200)],
            'patientId': 'P-20261218-200', 'prescriber': '张医生', 'department': '心内科', 'prescriptionId': 'RX-0200'}
    status, headers, answer = service.his('POST', '/v1/reviews/group', body)
    assert status == 200, (status, answer)
    return headers.get('Pylo-Record-Id')


def start_browser(profile):
    options = webdriver.ChromeOptions()
    for argument in ('--headless=new', '--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage',
                     '--window-size=1600,1000', '--lang=zh-CN', f'--user-data-dir={profile}',
                     '--no-first-run', '--disable-extensions'):
        options.add_argument(argument)
    options.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
    driver = webdriver.Chrome(service=Service(shutil.which('chromedriver') or '/usr/bin/chromedriver'),
                              options=options)
    driver.set_page_load_timeout(30)
    return driver


class WorkbenchTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.makedirs(SHOTS, exist_ok=True)
        cls.service = Service_()
        cls.profile = tempfile.mkdtemp(prefix='pylo-chromium-')
        cls.driver = start_browser(cls.profile)
        cls.console = []

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        shutil.rmtree(cls.profile, ignore_errors=True)
        cls.service.stop()

    # Helpers of the page

    def wait(self, condition, message, seconds=20):
        try:
            return WebDriverWait(self.driver, seconds, poll_frequency=0.1).until(lambda driver: condition())
        except TimeoutException:
            self.shot('failure')
            self.fail(message)

    def by_id(self, element_id):
        return self.driver.find_element(By.ID, element_id)

    def visible(self, element_id):
        elements = self.driver.find_elements(By.ID, element_id)
        return bool(elements) and elements[0].is_displayed()

    def shot(self, name):
        self.driver.save_screenshot(os.path.join(SHOTS, f'{name}.png'))

    def keys(self, *keys):
        webdriver.ActionChains(self.driver).send_keys(*keys).perform()

    def ctrl_enter(self):
        webdriver.ActionChains(self.driver).key_down(Keys.CONTROL).send_keys(Keys.ENTER).key_up(Keys.CONTROL).perform()

    # The queue's rows are drawn anew with every poll: they are read in one script
    # call, never kept as elements across a poll.
    ROW_SCRIPT = """
        const row = document.querySelector(`#queue-items li[data-id="${arguments[0]}"]`);
        if (!row) return null;
        return {
          text: row.innerText,
          selected: row.classList.contains('selected'),
          badges: [...row.querySelectorAll('.badges .badge')].map((b) => getComputedStyle(b).backgroundColor),
        };"""

    def queue_row(self, record_id):
        return self.driver.execute_script(self.ROW_SCRIPT, record_id)

    def queue_order(self):
        return self.driver.execute_script(
            'return [...document.querySelectorAll("#queue-items li")].map((row) => row.dataset.id);')

    def click_row(self, record_id):
        self.driver.execute_script(
            'document.querySelector(`#queue-items li[data-id="${arguments[0]}"]`).click();', record_id)

    def sign_in_page(self, name, password):
        self.wait(lambda: self.visible('sign-in-form'), 'the sign-in form is not shown')
        for element_id, value in (('sign-in-name', name), ('sign-in-password', password)):
            field = self.by_id(element_id)
            field.clear()
            field.send_keys(value)
        self.by_id('sign-in-submit').click()

    def assert_no_placeholders(self, element_id):
        # A missing field must not reach the screen as JavaScript's own words.
        self.assertNotRegex(self.by_id(element_id).text, r'\bnull\b|undefined|NaN|\[object ')

    def take_console(self):
        self.console.extend(self.driver.get_log('browser'))

    def record(self, record_id):
        status, _, body = self.service.his('GET', f'/v1/records/{record_id}')
        self.assertEqual(status, 200, body)
        return body

    # The test: one pharmacist's day in order, then the auditor, then the refusals.

    def test_workbench(self):
        driver = self.driver
        service = self.service
        driver.get(f'{service.origin}/workbench/')
        self.wait(lambda: self.visible('sign-in-form'), 'the sign-in page is not shown')
        self.shot('1-sign-in')

        # A wrong password is refused on the page.
        self.sign_in_page('王药师', 'not-the-password')
        self.wait(lambda: self.visible('sign-in-error'), 'a wrong password shows no message')
        self.assertIn('用户名或密码错误', self.by_id('sign-in-error').text)
        self.assertFalse(self.visible('queue-view'))
        self.shot('2-sign-in-refused')

        # Failed sign-ins are slowed: the next try is taken a second after the first failure.
        time.sleep(1.5)
        self.sign_in_page('王药师', PASSWORDS['王药师'])
        self.wait(lambda: self.visible('queue-view'), 'signing in does not show the queue')
        self.assertIn('王药师', self.by_id('account-name').text)
        self.assertIn('J', self.by_id('help-line').text)

        # The HIS sends a flagged prescription: it appears without a reload, counted in the title.
        driver.execute_script('window.pyloNotReloaded = true;')
        first = send_review(service, 'P-20261218-001', 'RX-0001')
        self.wait(lambda: self.queue_row(first) is not None, 'the new prescription does not appear in the queue')
        self.assertTrue(driver.execute_script('return window.pyloNotReloaded === true;'), 'the page was reloaded')
        self.wait(lambda: driver.title.startswith('(1) '), f'the title does not count the waiting one: {driver.title}')
        row = self.queue_row(first)
        for text in ('P-20261218-001', '张医生', '心内科', '华法林', '头孢呋辛'):
            self.assertIn(text, row['text'])
        self.assertTrue(row['badges'], 'the findings have no badges')
        colours = set(row['badges'])
        desktop = {'rgb(198, 40, 40)', 'rgb(255, 255, 0)', 'rgb(21, 101, 192)',
                   'rgb(46, 125, 50)', 'rgb(255, 255, 255)', 'rgb(224, 224, 224)'}
        self.assertTrue(colours <= desktop, f'badge colours not the desktop grades: {colours}')
        self.assertIn('rgb(198, 40, 40)', colours, 'the warfarin interaction is not shown in the severe red')
        self.shot('3-queue')

        # Opened with Enter (the only one is selected); a finding's detail with its number key.
        self.keys(Keys.ENTER)
        self.wait(lambda: self.visible('record-body') and self.by_id('record-findings').text,
                  'Enter does not open the prescription')
        self.wait(lambda: not self.by_id('decide-pass').get_attribute('disabled'),
                  'the opened prescription cannot be decided (no hold)')
        self.assertTrue(self.by_id('decide-double').get_attribute('disabled'), '双签通过 offered before any appeal')
        self.keys('1')
        self.wait(lambda: driver.find_elements(By.CSS_SELECTOR, '#record-findings .finding-detail'),
                  'key 1 does not open the first finding')
        detail = driver.find_element(By.CSS_SELECTOR, '#record-findings .finding-detail').text
        self.assertTrue(detail.strip() and '没有详细信息' not in detail and '正在读取' not in detail,
                        f'the finding detail is empty: {detail!r}')
        # A click opens the second one too.
        heads = driver.find_elements(By.CSS_SELECTOR, '#record-findings .finding-head')
        self.assertGreaterEqual(len(heads), 2, 'the demo sample gives several findings')
        driver.execute_script('arguments[0].scrollIntoView({block: "center"});', heads[1])
        heads[1].click()
        self.wait(lambda: len(driver.find_elements(By.CSS_SELECTOR, '#record-findings .finding-detail')) == 2,
                  'a click does not open a finding')
        self.assert_no_placeholders('queue-view')
        driver.execute_script('document.getElementById("record-pane").scrollTop = 0;')
        self.shot('4-record-detail')

        # Returned with a reason from the list and a comment; the HIS sees it.
        self.keys('r')
        self.wait(lambda: self.visible('return-form'), 'R does not open the return form')
        self.ctrl_enter()
        self.wait(lambda: self.visible('return-error'), 'a return without a reason is not refused')
        reasons = Select(self.by_id('return-reason'))
        self.assertGreater(len(reasons.options), 1, 'the return reasons list is empty')
        reason = reasons.options[1].text
        reasons.select_by_index(1)
        self.by_id('return-comment').send_keys('华法林与氟康唑合用，请减量或换药')
        self.shot('5-return-form')
        self.ctrl_enter()
        self.wait(lambda: self.queue_row(first) is None, 'the returned prescription stays in the queue')
        outcome = self.record(first)
        self.assertEqual(outcome['status'], 'returned', outcome)
        decision = outcome['decisions'][-1]
        self.assertEqual(decision['verdict'], '退回')
        self.assertEqual(decision['reason'], reason)
        self.assertIn('氟康唑', decision.get('comment', ''))
        self.assertEqual(decision.get('pharmacist'), '王药师')

        # The doctor insists: back in the queue as 双签; 通过 is not offered, D double-signs it.
        status, _, body = service.his('POST', f'/v1/records/{first}/appeal',
                                      {'reason': '患者长期服用，INR 监测中', 'prescriber': '张医生'})
        self.assertEqual(status, 201, body)
        self.wait(lambda: self.queue_row(first) is not None, 'the appealed prescription does not come back')
        self.assertIn('双签', self.queue_row(first)['text'])
        self.click_row(first)
        self.wait(lambda: self.visible('record-double-sign') and self.visible('record-appeal'),
                  'the opened appeal is not marked 双签')
        self.assertIn('INR 监测中', self.by_id('record-appeal').text)
        self.wait(lambda: not self.by_id('decide-double').get_attribute('disabled'), '双签通过 is not offered')
        self.assertTrue(self.by_id('decide-pass').get_attribute('disabled'), '通过 offered for an appeal')
        self.assert_no_placeholders('queue-view')
        self.shot('6-double-sign')
        self.keys('d')
        self.wait(lambda: self.queue_row(first) is None, 'the double-signed prescription stays in the queue')
        outcome = self.record(first)
        self.assertEqual(outcome['status'], 'passed', outcome)
        self.assertEqual(outcome['decisions'][-1]['verdict'], '双签通过')

        # Another pharmacist holds a prescription: this one sees who, and cannot decide it.
        second = send_review(service, 'P-20261218-002', 'RX-0002')
        status, zhao, cookie = service.sign_in('赵药师', PASSWORDS['赵药师'])
        self.assertEqual(status, 200, zhao)
        status, _, body = service.request('POST', f'/v1/workbench/records/{second}/hold',
                                          headers={'Cookie': cookie, 'X-Pylo-CSRF': zhao['csrf']})
        self.assertEqual(status, 200, body)
        self.wait(lambda: self.queue_row(second) is not None and '赵药师' in self.queue_row(second)['text'],
                  'the hold of another pharmacist is not shown in the queue')
        self.click_row(second)
        self.wait(lambda: self.visible('record-held') and '赵药师' in self.by_id('record-held').text,
                  'the opened prescription does not say who holds it')
        self.assertTrue(self.by_id('decide-pass').get_attribute('disabled'), 'a held prescription can be passed')
        self.assertTrue(self.by_id('decide-return').get_attribute('disabled'), 'a held prescription can be returned')
        self.shot('7-held-by-another')
        self.keys(Keys.ESCAPE)
        self.wait(lambda: not self.visible('record-body'), 'Esc does not close the prescription')

        # J/K move to a third one, Enter opens it, P passes it.
        third = send_review(service, 'P-20261218-003', 'RX-0003')
        self.wait(lambda: self.queue_row(third) is not None, 'the third prescription does not appear')
        ids = self.queue_order()
        selected = next(record_id for record_id in ids if self.queue_row(record_id)['selected'])
        step = ids.index(third) - ids.index(selected)
        self.keys(*(['j'] * step if step > 0 else [Keys.ARROW_UP] * -step))
        self.wait(lambda: self.queue_row(third)['selected'], 'J/K do not select it')
        self.keys(Keys.ENTER)
        self.wait(lambda: not self.by_id('decide-pass').get_attribute('disabled'), 'the third cannot be passed')
        self.keys('p')
        self.wait(lambda: self.queue_row(third) is None, 'the passed prescription stays in the queue')
        outcome = self.record(third)
        self.assertEqual((outcome['status'], outcome['decisions'][-1]['verdict']), ('passed', '通过'), outcome)

        # A prescription of 200 lines: its row names the first drugs and how many there are; opened, its
        # findings come 50 at a time and the button under them brings the next.
        long_one = send_long_review(service)
        self.wait(lambda: self.queue_row(long_one) is not None, 'the long prescription does not appear')
        self.assertIn('等 200 种', self.queue_row(long_one)['text'])
        self.click_row(long_one)
        self.wait(lambda: self.visible('record-more-findings'), 'a long prescription offers no more findings')
        shown = lambda: len(driver.find_elements(By.CSS_SELECTOR, '#record-findings .finding'))
        self.assertEqual(shown(), 50)
        self.assertIn('共', self.by_id('record-more-findings').text)
        driver.execute_script('document.getElementById("record-more-findings").click();')
        self.wait(lambda: shown() == 100, 'the next findings are not added')
        self.assert_no_placeholders('queue-view')
        self.shot('7b-long-prescription')
        self.keys(Keys.ESCAPE)
        self.wait(lambda: not self.visible('record-body'), 'Esc does not close the long prescription')

        # Refused: the pharmacist's session from another origin, and a request without the anti-forgery token.
        status, wang, cookie = service.sign_in('王药师', PASSWORDS['王药师'])
        self.assertEqual(status, 200, wang)
        for headers in ({'Cookie': cookie, 'X-Pylo-CSRF': wang['csrf'], 'Origin': FOREIGN_ORIGIN},
                        {'Cookie': cookie}):
            status, _, body = service.request('POST', f'/v1/workbench/records/{second}/decision',
                                              {'verdict': '通过', 'reason': '', 'comment': ''}, headers)
            self.assertEqual(status, 403, (headers.keys(), body))
        status, _, body = service.sign_in('王药师', PASSWORDS['王药师'], origin=FOREIGN_ORIGIN)
        self.assertEqual(status, 403, body)
        self.assertEqual(self.record(second)['status'], 'pending', 'a refused decision changed the record')

        # Refused: no session at all.
        for method, path in (('GET', '/v1/workbench/queue?limit=10'), ('GET', '/v1/workbench/stats?from=2026-01-01&to=2026-12-31'),
                             ('POST', f'/v1/workbench/records/{second}/decision')):
            status, _, body = service.request(method, path, {'verdict': '通过'} if method == 'POST' else None)
            self.assertEqual(status, 401, (path, body))

        # The pages come with the policy that forbids inline script.
        status, headers, _ = service.request('GET', '/workbench/')
        self.assertEqual(status, 200)
        self.assertIn("script-src 'self'", headers.get('Content-Security-Policy', ''))

        # Signed out, the auditor sees the statistics drawn.
        self.take_console()
        self.by_id('sign-out').click()
        self.wait(lambda: self.visible('sign-in-form'), 'signing out does not show the sign-in page')
        self.sign_in_page('审计员', PASSWORDS['审计员'])
        self.wait(lambda: self.visible('stats-view'), 'the auditor does not land on the statistics')
        self.wait(lambda: self.by_id('stats-days').find_elements(By.CSS_SELECTOR, 'tbody tr'),
                  'the statistics table stays empty')
        self.assertFalse(self.visible('nav-queue'), 'the auditor is offered the queue')
        canvases = driver.find_elements(By.CSS_SELECTOR, '#stats-view canvas')
        self.assertGreaterEqual(len(canvases), 4)
        for canvas in canvases:
            # Fails the test when the chart stays blank.
            self.wait(lambda: driver.execute_script(
                'const c = arguments[0]; if (!c.width || !c.height) return 0;'
                'const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data; let n = 0;'
                'for (let i = 3; i < d.length; i += 4) { if (d[i]) n++; } return n;', canvas) > 500,
                f'the chart {canvas.get_attribute("id")} is not drawn')
        totals = self.by_id('stats-totals').text
        self.assertRegex(totals, r'审查\s*[1-9]', 'the reviews of today are not counted')
        for link_id, column in (('csv-days', 'reviews'), ('csv-rules', 'rule')):
            href = self.by_id(link_id).get_attribute('href')
            session = driver.get_cookie('pylo_session')
            self.assertIsNotNone(session, 'no session cookie')
            self.assertTrue(session.get('httpOnly'), 'the session cookie is readable by scripts')
            status, headers, body = service.request('GET', href.replace(service.origin, ''),
                                                    headers={'Cookie': f'pylo_session={session["value"]}'})
            self.assertEqual(status, 200, body)
            self.assertIn('text/csv', headers.get('Content-Type', ''))
            self.assertIn('attachment', headers.get('Content-Disposition', ''))
            header = body.lstrip('\ufeff').splitlines()[0] if body else ''
            self.assertIn(column, header.split(','), body[:120])
        self.assert_no_placeholders('stats-view')
        driver.execute_script('document.querySelector(".stats").scrollTop = 0;')
        self.shot('8-statistics')

        # A locked account: refused even with its right password, with the page saying so.
        self.by_id('sign-out').click()
        # Each failure makes the next try wait longer (429 "请 N 秒后再试") until the account is locked.
        status, body, _ = service.sign_in('李药师', 'guessing')
        self.assertEqual(status, 401, body)
        locked = None
        for _ in range(20):
            if status == 429 and '锁定' in body['error']:
                locked = body
                break
            if status == 429:
                time.sleep(body['retryAfter'] + 0.2)
            else:
                self.assertEqual(status, 401, body)
            status, body, _ = service.sign_in('李药师', 'guessing')
        self.assertIsNotNone(locked, 'repeated failed sign-ins never lock the account')
        status, body, _ = service.sign_in('李药师', PASSWORDS['李药师'])
        self.assertEqual(status, 429, body)
        self.sign_in_page('李药师', PASSWORDS['李药师'])
        self.wait(lambda: self.visible('sign-in-error') and '锁定' in self.by_id('sign-in-error').text,
                  'the page does not say the account is locked')
        self.assertFalse(self.visible('queue-view'))
        self.shot('9-locked')

        # No script error and no policy violation in the whole run.
        self.take_console()
        problems = [entry['message'] for entry in self.console
                    if entry['level'] == 'SEVERE' and entry.get('source') != 'network']
        violations = [entry['message'] for entry in self.console if 'Content Security Policy' in entry['message']]
        self.assertEqual(problems + violations, [], 'the browser reported errors')


def has_workbench():
    """Whether this pylo-serve has accounts at all (its `user` command); a build without them has no workbench."""
    answer = subprocess.run([SERVE, 'user', '--help'], capture_output=True, text=True, timeout=60)
    return answer.returncode == 0 and re.search(r'^\s*add\b', answer.stdout, re.MULTILINE) is not None


if __name__ == '__main__':
    if not has_workbench():
        print('skipped: this pylo-serve has no accounts (no `user` command), so no workbench to test')
        sys.exit(77)
    unittest.main(argv=[sys.argv[0], '-v'])
