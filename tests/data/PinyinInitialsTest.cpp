#include "data/PinyinInitials.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace pylo::data;

namespace {

struct InitialsCase
{
    const char* name;
    const char* pinyin;
    std::vector<std::string> initials;
};

TEST(PinyinInitials, OneSyllablePerChineseCharacterAndEveryReadingThatFits)
{
    const InitialsCase cases[] = {
        { "华法林", "HUAFALIN", { "HFL" } },
        { "氯吡格雷", "LVBIGELEI", { "LBGL" } }, // ü written V
        // The number of characters decides between one syllable and two.
        { "西安", "XIAN", { "XA" } },
        { "先", "XIAN", { "X" } },
        { "阿莫西林克拉维酸钾", "AMOXILINKELAWEISUANJIA", { "AMXLKLWSJ" } },
        // Without apostrophes some pinyin reads two ways: both readings find the name.
        { "万艾可", "WANAIKE", { "WAK", "WNK" } },
        { "丁胺卡那霉素", "DINGANKANAMEISU", { "DAKAMS", "DAKNMS" } },
        // Letters and digits stand for themselves, other characters for nothing.
        { "维生素B12", "WEISHENGSUB12", { "WSSB12" } },
        { "维生素c", "WEISHENGSUC", { "WSSC" } },
        { "5-氟尿嘧啶", "5FUNIAOMIDING", { "5FNMD" } },
        { "复方（口服）", "FUFANGKOUFU", { "FFKF" } },
        // Nothing to derive, or a pinyin that does not fit the name.
        { "Aspirin", "ASPIRIN", {} },
        { "华法林", "HUAF", {} },
        { "华法林", "HUAFALINNA", {} },
        { "华", "HXA", {} },
        { "维生素C", "WEISHENGSU", {} },
        { "华法林", "huafalin", {} },
        { "华法林", "", {} },
    };
    for (const InitialsCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.pinyin);
        EXPECT_EQ(pinyinInitials(c.name, c.pinyin), c.initials);
    }
}

TEST(PinyinInitials, KnowsTheSyllablesOfMandarin)
{
    for (const char* syllable : { "A", "ZHUANG", "LV", "NVE", "ER", "CHUAI", "SHEI" }) {
        EXPECT_TRUE(isPinyinSyllable(syllable)) << syllable;
    }
    for (const char* other : { "", "B", "LIANGG", "ZHUANGG", "GI", "zhuang", "V" }) {
        EXPECT_FALSE(isPinyinSyllable(other)) << other;
    }
}

TEST(PinyinInitials, AMalformedNameGivesNoInitialsInsteadOfACrash)
{
    EXPECT_EQ(pinyinInitials("\xE5\x8D", "HUA"), std::vector<std::string> {});
    EXPECT_EQ(pinyinInitials("华\xFF法", "HUAFA"), (std::vector<std::string> { "HF" }));
}

} // namespace
