// The field tables of the element levels: a table longer than the rows it
// holds in itself keeps every row in order, and a child element is read by
// the row of its key whatever the case of its name.

#include <string>
#include <vector>

#include "KeywardProtocol/CKWDField.h"
#include "KeywardProtocol/KWDXml.h"
#include "KeywardProtocol/KWDXmlReader.h"
#include "KeywardProtocol/KWDXmlWriter.h"
#include "KeywardProtocol/tests/KWDTestSupport.h"

namespace {

// A level of `count` integer keys "K0", "K1", ... over `values`.
struct Level {
    explicit Level(unsigned count) : values(count, 0) {
        for (unsigned i = 0; i < count; ++i)
            keys.emplace_back(("K" + std::to_string(i)).c_str());
    }
    // The first `split` rows made at once, the rest added one at a time and
    // then as a block, as the levels that join tables make them.
    CKWDFields Fields(unsigned split) {
        CKWDFields fields;
        for (unsigned i = 0; i < split && i < keys.size(); ++i)
            fields.push_back(CKWDField(keys[i], &values[i]));
        CKWDFields rest;
        for (unsigned i = split; i < keys.size(); ++i)
            rest.emplace_back(keys[i], &values[i]);
        fields.insert(fields.end(), rest.begin(), rest.end());
        return fields;
    }
    std::vector<Stringic> keys;
    std::vector<int> values;
};

std::unique_ptr<CKWDXmlTree> Read(std::string const& xml) {
    std::string why;
    std::unique_ptr<CKWDXmlTree> tree = KWDReadXml(xml.data(), xml.size(), why);
    EXPECT_TRUE(tree) << why;
    return tree;
}

TEST(CKWDFieldTest, EveryRowOfATableIsWrittenAndReadInOrderHoweverLongTheTable) {
    for (unsigned const count :
         {0u, 1u, unsigned(CKWDFields::kInline), unsigned(2 * CKWDFields::kInline + 3)}) {
        for (unsigned const split : {0u, count / 2, count}) {
            Level written(count);
            for (unsigned i = 0; i < count; ++i)
                written.values[i] = static_cast<int>(100 + i);
            CKWDFields const fields = written.Fields(split);
            ASSERT_EQ(count, fields.size());
            std::string expected = count == 0 ? "<L/>" : "<L>";
            for (unsigned i = 0; i < count; ++i) {
                EXPECT_EQ(&written.keys[i], &fields[i].Key()) << count << " " << i;
                expected += "<K" + std::to_string(i) + ">" + std::to_string(100 + i) + "</K" +
                            std::to_string(i) + ">";
            }
            if (count != 0)
                expected += "</L>";
            CKWDXmlDocument doc = CKWDXmlDocument::Create("M");
            CKWDXmlNode root = doc.GetRootElement();
            CKWDXmlNode level = KWDWriteLevel(doc, root, Stringic("L"), fields);
            std::string text;
            KWDWriteXml(level, text);
            EXPECT_EQ(expected, text) << count << " " << split;

            std::unique_ptr<CKWDXmlTree> tree = Read("<M>" + text + "</M>");
            ASSERT_TRUE(tree);
            CKWDXmlNode readRoot(tree->Root());
            Level read(count);
            KWDLoadLevel(readRoot, Stringic("L"), read.Fields(split), "Test", "test");
            EXPECT_EQ(written.values, read.values) << count << " " << split;
        }
    }
}

TEST(CKWDFieldTest, AChildIsReadByTheRowOfItsKeyInAnyCaseAndByNoOther) {
    // "k1" and "K1" are the one key; "K10" and "K" are other names, whose
    // first bytes are those of a key.
    std::unique_ptr<CKWDXmlTree> tree =
        Read("<L><k1>5</k1><K10>6</K10><K>7</K><K0>8</K0><X>9</X><K2>10</K2></L>");
    ASSERT_TRUE(tree);
    CKWDXmlNode level(tree->Root());
    Level read(3);
    KWDLoadFields(level, read.Fields(3));
    EXPECT_EQ((std::vector<int>{8, 5, 10}), read.values);
    // A row that is not read takes nothing.
    Level unread(2);
    CKWDFields writeOnly{CKWDField(unread.keys[0], &unread.values[0], CKWDField::kWrite),
                         CKWDField(unread.keys[1], &unread.values[1])};
    KWDLoadFields(level, writeOnly);
    EXPECT_EQ((std::vector<int>{0, 5}), unread.values);
}

}  // namespace
