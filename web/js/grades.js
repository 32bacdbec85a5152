// A finding's badge takes the colour the desktop program gives its grade (the
// service's level of it where given):
// severity major red, moderate yellow, minor blue, anything else grey. A finding
// without a grade text (an earlier reaction, a CDS notice) takes the colour of
// its indicator.

const byGrade = new Map([
  ['严重', 'red'],
  ['中等', 'yellow'],
  ['轻微', 'blue'],
]);

const byIndicator = new Map([
  ['critical', 'red'],
  ['warning', 'yellow'],
  ['info', 'blue'],
]);

const byLevel = ['gray', 'blue', 'yellow', 'red']; // the service's levels 0 无报道 ... 3 严重

export function gradeColour(finding) {
  if (Number.isInteger(finding.level) && finding.level >= 0 && finding.level < byLevel.length) {
    return byLevel[finding.level];
  }
  if (finding.grade && byGrade.has(finding.grade)) {
    return byGrade.get(finding.grade);
  }
  if (!finding.grade && byIndicator.has(finding.severity)) {
    return byIndicator.get(finding.severity);
  }
  return 'gray';
}

const kindTexts = {
  'drug-drug': '药物相互作用',
  'drug-food': '药物与食物',
  reaction: '过敏史',
  duplicate: '重复用药',
  notice: '提示',
};

export function kindText(kind) {
  return kindTexts[kind] || kind || '';
}

// The badge's text: the grade, else what kind of finding it is.
export function badgeText(finding) {
  return finding.grade || kindText(finding.kind);
}
