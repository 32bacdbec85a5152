/*
 * Turns one typed text into a search outcome. The text is trimmed, the kind it is searched as is
 * settled and its length is checked; then the dictionary is asked for a prefix position or, in
 * contains mode, for a list of rows. Nothing is remembered here between searches: the index in
 * force comes in with the request and goes out with the outcome.
 */
#include "data/DrugNameSearch.h"

#include "data/GbkCodec.h"

#include <algorithm>

namespace pylo::data {

NameKinds kindsOf(InputKind kind)
{
    return kind == InputKind::English ? NameKinds::English : NameKinds::Chinese;
}

NameIndex prefixIndexOf(InputKind kind)
{
    return kind == InputKind::Pinyin ? NameIndex::DrugnameP : NameIndex::Searchname;
}

std::string trimBlanks(std::string_view text)
{
    // Without the cast, a platform with signed char would see the bytes of Chinese characters as
    // negative, hence as blanks, and cut them off.
    const auto blank = [](char c) {
        return static_cast<unsigned char>(c) <= ' ';
    };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

// HFL chosen as Chinese is searched as pinyin, 华 chosen as English is searched as Chinese, and HFL
// chosen as English stays English.
InputKind searchKindOf(InputKind chosen, std::string_view text)
{
    const bool beyondAscii = std::ranges::any_of(text, [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    if (beyondAscii) {
        return InputKind::Chinese;
    }
    return chosen == InputKind::Chinese ? InputKind::Pinyin : chosen;
}

std::string_view kindName(InputKind kind)
{
    switch (kind) {
    case InputKind::Pinyin:
        return "拼音";
    case InputKind::Chinese:
        return "中文";
    case InputKind::English:
        break;
    }
    return "英文";
}

SearchOutcome searchDrugNames(const DrugNameDictionary& dictionary, const SearchRequest& typed)
{
    SearchOutcome outcome;
    outcome.index = typed.index;
    outcome.kind = typed.kind;
    const std::string text = trimBlanks(typed.text);
    if (text.empty()) {
        return outcome;
    }
    SearchRequest request = typed;
    request.kind = searchKindOf(typed.kind, text);
    outcome.kind = request.kind;
    if (request.kind != typed.kind && request.mode == FindMode::Prefix) {
        // Another kind's list: its own index is the one in force.
        outcome.index = prefixIndexOf(request.kind);
    }
    GbkCodec codec;
    // The limit counts GBK bytes of the trimmed text: 25 Chinese characters make 50 and pass, 26
    // make 52 and are refused.
    if (codec.byteLength(text) > kMaxInputBytes) {
        outcome.status = SearchOutcome::Status::Refused;
        outcome.notice = std::string(kTooLongNotice);
        return outcome;
    }
    const NameKinds kinds = kindsOf(request.kind);
    const std::string upper = upperAscii(text);

    if (request.mode == FindMode::Prefix) {
        if (request.kind == InputKind::Pinyin) {
            // Set before the length check, so a pinyin text refused below also leaves this index
            // in the outcome.
            outcome.index = NameIndex::DrugnameP;
            if (codec.byteLength(upper) > kMaxPinyinBytes) {
                outcome.status = SearchOutcome::Status::Refused;
                outcome.notice = std::string(kPinyinTooLongNotice);
                return outcome;
            }
            outcome.position = dictionary.locatePrefix(kinds, NameIndex::DrugnameP, upper);
            if (!outcome.position) {
                // Initials only when no full pinyin begins with the text, and
                // then in their own order, so that every match follows the first.
                const auto byInitials = dictionary.locatePrefix(kinds, NameIndex::PinyinInitials, upper);
                // Index and position change together, because a position has meaning only within
                // the list it was found in.
                if (byInitials) {
                    outcome.index = NameIndex::PinyinInitials;
                    outcome.position = byInitials;
                }
            }
        } else {
            outcome.index = NameIndex::Searchname;
            // Searchnames are stored in upper case after one blank, so "asp" is looked up as "
            // ASP".
            outcome.position = dictionary.locatePrefix(kinds, NameIndex::Searchname, " " + upper);
            if (!outcome.position) {
                // The drugname order stays in force until the next search or kind change.
                outcome.index = NameIndex::Drugname;
                // The drugname keys keep their letter case, so the text goes in as typed, without
                // the blank.
                outcome.position = dictionary.locatePrefix(kinds, NameIndex::Drugname, text);
            }
        }
        outcome.status = outcome.position ? SearchOutcome::Status::Found : SearchOutcome::Status::NotFound;
        return outcome;
    }

    if (request.kind == InputKind::Pinyin) {
        if (codec.byteLength(upper) > kMaxPinyinBytes) {
            outcome.status = SearchOutcome::Status::Refused;
            outcome.notice = std::string(kPinyinTooLongNotice);
            return outcome;
        }
        // 26 letters pass the general limit of 50 bytes but not the pinyin limit just above.
        outcome.rows = dictionary.matchPinyin(kinds, "%" + upper + "%");
        if (outcome.rows->empty()) {
            outcome.rows = dictionary.matchPinyinInitials(kinds, "%" + upper + "%");
        }
    } else {
        // The leading % also covers the blank a searchname begins with, so none is added. Only the
        // searchname pattern is in upper case.
        outcome.rows = dictionary.matchNames(kinds, "%" + upper + "%", "%" + text + "%");
    }
    outcome.status = outcome.rows->empty() ? SearchOutcome::Status::NotFound : SearchOutcome::Status::Found;
    return outcome;
}

} // namespace pylo::data
