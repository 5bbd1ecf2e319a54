/*
 * Checks the process-wide service registry and some of the services it hands out. GetService
 * returns one shared object per type, looked up in a map of type-erased entries, and Init stores
 * the start-up services in fields of the registry. The remaining tests build their objects
 * directly: default settings, switches read from a table, and the sorting of hosts into
 * environments by lists from an ini file or built in. Entries put into the registry stay there, so
 * those tests use types of their own.
 */
#include "app/SingletonManager.h"
#include "app/BroadCastCenter.h"
#include "app/ColorCenter.h"
#include "app/ConnectEnvironment.h"
#include "app/Log_File.h"
#include "app/ParamCenter.h"
#include "app/UserSetting.h"
#include "app/VersionControl.h"
#include "app/dbquery/SwitchQuery.h"

#include "tests/platform/TempFolder.h"

#include <gtest/gtest.h>

namespace singleton_manager_test {

namespace {

TEST(SingletonManagerTest, OneServicePerType) {
    auto first = CSingletonManager::GetService<CVersionControl>();
    auto second = CSingletonManager::GetService<CVersionControl>();
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(CSingletonManager::GetInstance(), CSingletonManager::GetInstance());
}

// A module carries its own type-identity objects; the registry must find entries by the type's name.
struct ModuleService {
    int value{0};
};

TEST(SingletonManagerTest, EntryStoredByAnotherModuleIsFoundByName) {
    auto stored = std::make_shared<ModuleService>();
    stored->value = 42;
    // An entry is a shared_ptr to the service wrapped in boost::any. It has to be stored as
    // exactly this type, because the cast back does not convert.
    CSingletonManager::GetInstance()->services[std::type_index(typeid(ModuleService))] = boost::any(stored);
    EXPECT_EQ(CSingletonManager::GetService<ModuleService>().get(), stored.get());
}

TEST(SingletonManagerTest, ForeignValueUnderAKnownTypeThrowsBadCast) {
    struct Foreign {};
    // An int where a shared_ptr belongs: the lookup finds the entry, and the failed cast is thrown
    // to the caller instead of a new service replacing the value.
    CSingletonManager::GetInstance()->services[std::type_index(typeid(Foreign))] = boost::any(5);
    EXPECT_THROW(CSingletonManager::GetService<Foreign>(), boost::bad_any_cast);
}

TEST(SingletonManagerTest, InitCachesTheSevenStartUpServices) {
    TempFolder folder; // the colour table is read from the current directory, where there is none
    auto previous = std::filesystem::current_path();
    std::filesystem::current_path(folder.Path());
    CSingletonManager* registry = CSingletonManager::GetInstance();
    registry->Init();
    // Goes back before the temporary folder is removed at the end of the test, so the process is
    // not left in a deleted directory.
    std::filesystem::current_path(previous);
    // Compares pointers, so each field must hold the very object that GetService returns and not
    // an equal one.
    EXPECT_EQ(registry->userSetting, CSingletonManager::GetService<CUserSetting>());
    EXPECT_EQ(registry->log, CSingletonManager::GetService<CLog_File>());
    EXPECT_EQ(registry->versionControl, CSingletonManager::GetService<CVersionControl>());
    EXPECT_EQ(registry->broadCastCenter, CSingletonManager::GetService<CBroadCastCenter>());
    EXPECT_EQ(registry->connectEnvironment, CSingletonManager::GetService<CConnectEnvironment>());
    EXPECT_EQ(registry->colorCenter, CSingletonManager::GetService<CColorCenter>());
    EXPECT_EQ(registry->paramCenter, CSingletonManager::GetService<CParamCenter>());
    EXPECT_TRUE(CSingletonManager::GetDBQueryManager());
}

TEST(UserSettingTest, Defaults) {
    CUserSetting setting;
    EXPECT_EQ(setting.font1.face, CString(L"微軟正黑體"));
    EXPECT_EQ(setting.value1, 2);
    EXPECT_EQ(setting.font2.values[2], 900);
    EXPECT_EQ(setting.font7.values[1], 26);
    EXPECT_EQ(setting.values4[3], -1);
}

TEST(VersionControlTest, EnabledSwitchesEnterOnceAfterTheirAddition) {
    dbquery::CSwitchQuery table;
    // Of the four rows, http occurs twice and off has a 0 in its third field, so only two names
    // enter: http and quote.
    table.LoadText("3|http|1|x\n4|off|0|x\n5|http|2|again\n6|quote|1|\n");
    CVersionControl control;
    EXPECT_FALSE(control.IsEnabled(L"http"));
    CVersionControl::AddEnabledSwitches(table, control);
    EXPECT_TRUE(control.IsEnabled(L"http"));
    EXPECT_TRUE(control.IsEnabled(L"quote"));
    EXPECT_FALSE(control.IsEnabled(L"off"));
    // Names are compared with regard to case.
    EXPECT_FALSE(control.IsEnabled(L"HTTP"));
    EXPECT_EQ(control.switches.size(), 2u);
}

class ConnectEnvironmentTest : public ::testing::Test {
protected:
    // Rewrites the same file on each call, so a list has to be loaded before the next text is
    // written.
    CString WriteIni(const std::string& text) {
        m_folder.Write("CoverEnvir.ini", text);
        return m_folder.W("CoverEnvir.ini").c_str();
    }
    TempFolder m_folder;
};

TEST_F(ConnectEnvironmentTest, ListsFromTheFileAreSortedAndMatchExactly) {
    CConnectEnvironment environment;
    environment.LoadLists(WriteIni("[ENVIR]\r\ndevelop=10.0.0.9,10.0.0.1\r\n"));
    EXPECT_EQ(environment.developHosts, (std::vector<CString>{L"10.0.0.1", L"10.0.0.9"}));
    EXPECT_TRUE(environment.developFromFile);
    EXPECT_FALSE(environment.uatFromFile);
    environment.Classify(L"10.0.0.1");
    EXPECT_EQ(environment.state, 1);

    CConnectEnvironment longer;
    longer.LoadLists(WriteIni("[ENVIR]\r\ndevelop=10.0.0.9,10.0.0.1\r\n"));
    longer.Classify(L"10.0.0.19");
    EXPECT_EQ(longer.state, 3);
}

TEST_F(ConnectEnvironmentTest, BuiltInListsMatchSubstrings) {
    CConnectEnvironment environment;
    environment.LoadLists(m_folder.W("missing.ini").c_str());
    ASSERT_EQ(environment.uatHosts.size(), 1u);
    // Wraps the built-in host in a scheme and a port, so only a substring match can find it,
    // unlike with lists from a file.
    environment.Classify(L"https://" + environment.uatHosts[0] + L":443");
    EXPECT_EQ(environment.state, 2);
    environment.Classify(L"unrelated.host");
    EXPECT_EQ(environment.state, 2); // a later miss keeps the earlier class
}

TEST_F(ConnectEnvironmentTest, EmptyValueKeepsTheBuiltInList) {
    CConnectEnvironment environment;
    const auto builtIn = environment.developHosts;
    // The two keys are handled separately: the empty develop value leaves its built-in list alone,
    // while UAT is replaced.
    environment.LoadLists(WriteIni("[ENVIR]\r\ndevelop=\r\nUAT=u1\r\n"));
    EXPECT_EQ(environment.developHosts, builtIn);
    EXPECT_EQ(environment.uatHosts, std::vector<CString>{L"u1"});
}

TEST_F(ConnectEnvironmentTest, Labels) {
    struct Case {
        int state;
        bool overridden;
        const wchar_t* label;
    };
    // An override puts a star before the label, but state 3 has no label and stays empty even
    // then.
    const Case cases[] = {{0, false, L""},    {1, false, L"開發"}, {2, false, L"UAT"},
                          {2, true, L"*UAT"}, {1, true, L"*開發"}, {3, true, L""}};
    for (const Case& c : cases) {
        CConnectEnvironment environment;
        environment.state = c.state;
        environment.overridden = c.overridden;
        EXPECT_EQ(environment.GetLabel(), CString(c.label)) << c.state << c.overridden;
    }
}

} // namespace

} // namespace singleton_manager_test
