/*
 * Checks the tables that are read from delimited text and looked up by a numeric id: how rows are
 * parsed, which row wins for a repeated id, and what unusable files give. Most tests write their
 * rows through a TableFolder and then load a table of their own. The manager tests look at loading
 * on first request, and the last test works on the manager that the whole process shares.
 */
#include "app/SingletonManager.h"
#include "app/dbquery/ColorQuery.h"
#include "app/dbquery/DBQueryManager.h"
#include "app/dbquery/FunctionDicQuery.h"
#include "app/dbquery/ParamQuery.h"
#include "app/dbquery/SwitchQuery.h"

#include "tests/app/TableFolder.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

namespace db_query_test {

namespace {

using namespace dbquery;

TEST(DBQueryTest, SwitchRowsReadTheirFlag) {
    TableFolder folder;
    // The flag is on only for a number above zero: 1 and 12 switch it on, while 0, -2 and the word
    // "yes" leave it off. The name in row 7 is UTF-8, and its empty last field still counts as a
    // field.
    folder.WriteTable("switch.ini", "3|http|1|HTTPS road\n"
                                    "4|tcp|0|off\n"
                                    "5|neg|-2|off\n"
                                    "6|word|yes|not a number\n"
                                    "7|\xE5\xA0\xB1\xE5\x83\xB9|12|\n");
    CSwitchQuery table;
    table.Load();
    ASSERT_TRUE(table.loaded);
    ASSERT_EQ(table.size(), 5u);
    EXPECT_EQ(table.at(3).name, CString(L"http"));
    EXPECT_TRUE(table.at(3).enabled);
    EXPECT_EQ(table.at(3).text, CString(L"HTTPS road"));
    EXPECT_FALSE(table.at(4).enabled);
    EXPECT_FALSE(table.at(5).enabled);
    EXPECT_FALSE(table.at(6).enabled);
    EXPECT_EQ(table.at(7).name, CString(L"報價"));
    EXPECT_TRUE(table.at(7).enabled);
}

TEST(DBQueryTest, FirstRowOfAnIdWinsAndCarriageReturnsStay) {
    TableFolder folder;
    // Lines end at the line feed alone, so the carriage return stays in the last field and becomes
    // part of the key. Four lines give three rows, because the second 12 is dropped.
    folder.WriteTable("color.ini", "12|FF0000|00FF00|K\r\n"
                                   "12|000000|000000|Other\r\n"
                                   " 13xyz|1|2|L\r\n"
                                   "abc|3|4|M\r\n");
    CColorQuery table;
    table.Load();
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table.at(12).key, CString(L"K\r"));
    EXPECT_EQ(table.at(12).color1, CString(L"FF0000"));
    EXPECT_EQ(table.at(13).key, CString(L"L\r")); // the id is read as atoi reads it
    EXPECT_EQ(table.at(0).key, CString(L"M\r"));  // no number gives id 0
}

// Colour fields are kept in the row when short; every length and byte reads back as the file wrote it.
TEST(DBQueryTest, ColourFieldsReadBackAsWrittenWhateverTheirLength) {
    const struct {
        std::string field;
        std::wstring text;
    } cases[] = {
        {"FF0000", L"FF0000"},
        {"80FF0000", L"80FF0000"},
        {"", L""},
        {"0123456789", L"0123456789"},
        {"0123456789A", L"0123456789A"},
        {"a much longer field than any colour", L"a much longer field than any colour"},
        {"\xE7\xB4\x85", L"紅"},
        {std::string("AB\0CD", 5), L"AB"},
    };
    TableFolder folder;
    std::string text;
    int id = 1;
    for (const auto& c : cases)
        text += std::to_string(id++) + "|" + c.field + "|" + c.field + "|key\n";
    folder.WriteTable("color.ini", text);
    CColorQuery table;
    table.Load();
    ASSERT_EQ(table.size(), std::size(cases));
    // The ids were handed out in the order of the cases, so counting from 1 again pairs each row
    // with its case.
    id = 1;
    for (const auto& c : cases) {
        const CColorData& row = table.at(id++);
        EXPECT_EQ(row.color1, CString(c.text.c_str())) << c.field;
        EXPECT_EQ(row.color2.Text(), CString(c.text.c_str())) << c.field;
        const CColorData copy = row; // a copied row owns its own text
        EXPECT_EQ(copy.color1, CString(c.text.c_str())) << c.field;
    }
}

TEST(DBQueryTest, ShortAndEmptyLinesAreSkipped) {
    TableFolder folder;
    // A row here needs two fields: the empty line and the lone "2" are dropped, and the surplus
    // third field of row 3 is ignored.
    folder.WriteTable("Param.ini", "1|one\n\n2\n3|three|extra\n");
    CParamQuery table;
    table.Load();
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table.at(1).value, CString(L"one"));
    EXPECT_EQ(table.at(3).value, CString(L"three"));
}

// `loaded` means that a load was tried, not that it succeeded, so a caller cannot tell a broken
// file from an empty one by it.
TEST(DBQueryTest, MissingEmptyOrUndecipherableFilesGiveLoadedEmptyTables) {
    TableFolder folder;
    folder.WriteTable("switch.ini", "");
    folder.WriteRaw("color.ini", "this is not a cipher text");
    folder.WriteRaw("function_dic.ini", std::string(32, '\x01')); // whole blocks, bad padding
    CParamQuery missing;
    CSwitchQuery empty;
    CColorQuery broken;
    CFunctionDicQuery badPadding;
    // The list holds base pointers, so the casts find the concrete type whose Load is to be
    // called.
    for (IQuery* table : std::initializer_list<IQuery*>{&missing, &empty, &broken, &badPadding}) {
        if (auto* t = dynamic_cast<CParamQuery*>(table))
            t->Load();
        if (auto* t = dynamic_cast<CSwitchQuery*>(table))
            t->Load();
        if (auto* t = dynamic_cast<CColorQuery*>(table))
            t->Load();
        if (auto* t = dynamic_cast<CFunctionDicQuery*>(table))
            t->Load();
        EXPECT_TRUE(table->loaded) << table->fileName;
    }
    EXPECT_TRUE(missing.empty());
    EXPECT_TRUE(empty.empty());
    EXPECT_TRUE(broken.empty());
    EXPECT_TRUE(badPadding.empty());
}

// Builds a row of 27 fields: the id, the name and five groups of five. Group i carries the number
// i * 10 and ends with text3[i], which decides whether the entry gets a handle.
std::string FunctionRow(int id, const std::string& name, const std::string text3[5]) {
    std::string line = std::to_string(id) + "|" + name;
    for (int i = 0; i < 5; ++i)
        line += "|t1_" + std::to_string(i) + "|t2|" + std::to_string(i * 10) + "|a;b;;c|" + text3[i];
    return line + "\n";
}

TEST(DBQueryTest, FunctionDictionaryDrawsHandlesForEntriesWithText3) {
    TableFolder folder;
    const std::string first[5] = {"", "x", "", "y", ""};
    const std::string duplicate[5] = {"z", "", "", "", ""};
    const std::string second[5] = {"", "", "", "", "w"};
    // Handles are drawn from one running count over the whole table: the first row takes 0 and 1
    // for "x" and "y", the duplicate takes 2 for "z", and row 2 takes 3 for "w".
    folder.WriteTable("function_dic.ini",
                      FunctionRow(1, "one", first) + FunctionRow(1, "dup", duplicate) + FunctionRow(2, "two", second));
    CFunctionDicQuery table;
    table.Load();
    ASSERT_EQ(table.size(), 2u);
    const CFunctionDicData& one = table.at(1);
    EXPECT_EQ(one.name, CString(L"one"));
    ASSERT_EQ(one.entries.size(), 5u);
    EXPECT_EQ(one.entries[0].handle, CFunctionDicEntry::kNoHandle);
    EXPECT_EQ(one.entries[1].handle, 0u);
    EXPECT_EQ(one.entries[3].handle, 1u);
    EXPECT_EQ(one.entries[2].number, 20);
    // The empty item between the two semicolons is kept, so positions in the list match the file.
    EXPECT_EQ(one.entries[2].items, (std::vector<CString>{L"a", L"b", L"", L"c"}));
    EXPECT_EQ(one.entries[4].text1, CString(L"t1_4"));
    // The dropped duplicate row still drew handle 2.
    EXPECT_EQ(table.at(2).entries[4].handle, 3u);
}

TEST(DBQueryTest, ManagerRegistersFourTablesAndLoadsOnFirstRequest) {
    TableFolder folder;
    folder.WriteTable("Param.ini", "5|five\n");
    CDBQueryManager manager;
    EXPECT_EQ(manager.queries.size(), 4u);
    // Registering a table reads no file; loading waits until GetQuery asks for it.
    for (const auto& [type, table] : manager.queries)
        EXPECT_FALSE(table->loaded);
    auto params = manager.GetQuery<CParamQuery>();
    ASSERT_TRUE(params);
    EXPECT_TRUE(params->loaded);
    EXPECT_EQ(params->at(5).value, CString(L"five"));
    EXPECT_EQ(params->fileName, "Param.ini");
    // A second request hands back the same table object.
    EXPECT_EQ(manager.GetQuery<CParamQuery>(), params);

    // A type the manager does not know gives a null pointer, so callers asking for a type that may
    // be unregistered must check the result.
    struct CUnknownQuery : CQueryBase<CParamData> {
        CUnknownQuery() : CQueryBase("unknown") {}
        CParamData ParseRow(CRowFields&) override { return {}; }
        std::size_t FieldCount() const override { return 1; }
    };
    EXPECT_FALSE(manager.GetQuery<CUnknownQuery>());
}

TEST(DBQueryTest, RegisteringAPresentTypeKeepsTheFirstTable) {
    CDBQueryManager manager;
    auto original = manager.queries.begin()->second;
    // Tables are registered by type, so another file name does not make this a new entry; the one
    // already there stays and this one is dropped.
    manager.Register(std::make_shared<CFunctionDicQuery>("other.ini"));
    EXPECT_EQ(manager.GetQuery<CFunctionDicQuery>()->fileName, "function_dic.ini");
    EXPECT_EQ(manager.queries.size(), 4u);
}

TEST(DBQueryTest, SecondLoadKeepsExistingRows) {
    TableFolder folder;
    folder.WriteTable("Param.ini", "1|old\n");
    CParamQuery table;
    table.Load();
    folder.WriteTable("Param.ini", "1|new\n2|added\n");
    // Load adds to the rows already there without clearing them: id 1 keeps "old" and only id 2 is
    // new.
    table.Load();
    EXPECT_EQ(table.at(1).value, CString(L"old"));
    EXPECT_EQ(table.at(2).value, CString(L"added"));
}

} // namespace

namespace {

TEST(DBQueryTest, ReloadSwitchQueryReplacesTheRegistrysRows) {
    TableFolder folder;
    folder.WriteTable("switch.ini", "1|old|1|\n");
    auto manager = CSingletonManager::GetDBQueryManager();
    // The registry's table may already hold rows from earlier in the process, so it is reloaded
    // once to start from this folder's file.
    dbquery::ReloadSwitchQuery();
    auto table = manager->GetQuery<dbquery::CSwitchQuery>();
    ASSERT_EQ(table->size(), 1u);
    EXPECT_EQ(table->at(1).name, CString(L"old"));
    folder.WriteTable("switch.ini", "1|new|1|\n2|http|1|\n");
    dbquery::ReloadSwitchQuery();
    // `table` was fetched before the second reload and still sees the new rows, so the reload
    // refills the same object and holders of the pointer need not ask again. Unlike a repeated
    // Load, it replaces the row of a known id.
    EXPECT_EQ(table->at(1).name, CString(L"new"));
    EXPECT_EQ(table->size(), 2u);
}

} // namespace

} // namespace db_query_test
