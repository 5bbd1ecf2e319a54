/*
 * Fixes the message numbers, and the shapes of some of their payloads, that the main window
 * exchanges with its modules and background tasks. A window message carries only two integer-sized
 * parameters, so a record larger than that travels by address, and sender and receiver must agree
 * on its type and on who frees it. The numbers are compile-time constants and all distinct, so
 * they can serve as case labels of one switch; a new one must not repeat a value already taken.
 */
#pragma once
// The numbers the main window, its modules and the background tasks talk with (WM_USER-based, decimal as
// the modules send them; kept as is: the modules post these numbers).

#include "platform/base/String.h"
#include "platform/base/WinTypes.h"

#include <array>
#include <string>

// WM_USER is 1024, so this is WM_USER + 137. Numbers from WM_USER up to 0x7FFF have a meaning only
// to the window class that defines them: sent to another kind of window, such as a common control,
// the same number may be one of its own messages.
inline constexpr UINT WM_MAIN_MODULE_BOTH_A = 1161;
inline constexpr UINT WM_MAIN_PATCH_NODE = 1187;
inline constexpr UINT WM_MAIN_TCP_TREE_REQUEST = 1191;
inline constexpr UINT WM_MAIN_VIEW_RELAY_1193 = 1193;
inline constexpr UINT WM_MAIN_END_PATCH_NODE = 1194;
inline constexpr UINT WM_MAIN_SEARCH_TEXT = 1210;
inline constexpr UINT WM_MAIN_SEARCH_DONE = 1222;
inline constexpr UINT WM_MAIN_ORDER_OPEN = 1231;
inline constexpr UINT WM_MAIN_ORDER_CLOSE = 1232;
inline constexpr UINT WM_MAIN_ORDER_RECORD = 1233;
inline constexpr UINT WM_MAIN_ORDER_LOCK = 1241;
inline constexpr UINT WM_MAIN_ORDER_UNLOCK = 1242;
inline constexpr UINT WM_MAIN_VIEW_RELAY_1243 = 1243;
inline constexpr UINT WM_MAIN_ORDER_DEFAULTS = 1245;
inline constexpr UINT WM_MAIN_PRODUCTS_RELOADED = 1246;
inline constexpr UINT WM_MAIN_MODULE_BOTH_B = 1248;
inline constexpr UINT WM_MAIN_SHOW_ORDER_BAR = 1260;
inline constexpr UINT WM_MAIN_RESTORE_FULL_LAYOUT = 1271;
inline constexpr UINT WM_MAIN_CHANGE_FULL_LAYOUT = 1272;
inline constexpr UINT WM_MAIN_MESSAGE_BOX_TEXT = 1274;
// Despite the name, 1275 lies in the WM_USER range, far below WM_APP (32768).
inline constexpr UINT WM_MAIN_APP_1275 = 1275;
inline constexpr UINT WM_MAIN_ACCOUNTS = 1280;
inline constexpr UINT WM_MAIN_INVENTORY = 1281;
inline constexpr UINT WM_MAIN_REPLY_1282 = 1282;
inline constexpr UINT WM_MAIN_RESTART = 1284;
inline constexpr UINT WM_MAIN_MEMBER_CENTER = 1285;
inline constexpr UINT WM_MAIN_ERROR_BOX = 1286;
inline constexpr UINT WM_MAIN_REBUILD = 1290;
inline constexpr UINT WM_MAIN_GET_PORTFOLIO = 1292;
inline constexpr UINT WM_MAIN_SET_PORTFOLIO = 1293;
inline constexpr UINT WM_MAIN_FIRST_SERVER = 1294;
inline constexpr UINT WM_MAIN_SECOND_SERVER = 1295;
inline constexpr UINT WM_MAIN_PEXO_STATE = 1296;
inline constexpr UINT WM_MAIN_CLOCK_SYNC = 1299;
inline constexpr UINT WM_MAIN_CLOCK_TICK = 1300;
inline constexpr UINT WM_MAIN_TREES_SENT = 1301;
inline constexpr UINT WM_MAIN_RESTART_CLOSE = 1304;
// Out of numeric order here: 1178 falls between 1161 and 1187, so look through the whole list
// before taking a free number.
inline constexpr UINT WM_MAIN_TREES_1178 = 1178;
inline constexpr UINT WM_MAIN_TREES_1310 = 1310;
inline constexpr UINT WM_MAIN_HTML_RESPONSE = 1311;
inline constexpr UINT WM_MAIN_QUERY_RESPONSE = 1312;
inline constexpr UINT WM_MAIN_QUERY_MSG = 1313;
inline constexpr UINT WM_MAIN_SUBSCRIPT_REFRESH = 1314;
inline constexpr UINT WM_MAIN_EMAIL_RESPONSE = 1323;
inline constexpr UINT WM_MAIN_RUN_DIALOG = 1324;
inline constexpr UINT WM_MAIN_CA_EXPIRED = 1327;
inline constexpr UINT WM_MAIN_ADDACC_REFRESH = 1328;
inline constexpr UINT WM_MAIN_JUMP_POINTS = 1330;
inline constexpr UINT WM_MAIN_SERVER_TIME = 1332;
inline constexpr UINT WM_MAIN_RELOAD_PRODUCTS = 1341;
inline constexpr UINT WM_MAIN_CLOUD_DOWN = 1346;
inline constexpr UINT WM_MAIN_PORTFOLIO_GOT = 1354;
inline constexpr UINT WM_MAIN_PORTFOLIO_SET = 1355;
inline constexpr UINT WM_MAIN_TREE_DONE = 1356;
inline constexpr UINT WM_MAIN_FAILURE_TEXT = 1360;
inline constexpr UINT WM_MAIN_APP_1370 = 1370;
inline constexpr UINT WM_MAIN_OTHER_CALLBACK = 1371;
// The parameter is the address of a heap PanelPageRequest. Ownership passes only if the message is
// delivered: when PostMessage fails, nobody receives the pointer and the sender still has to free
// it.
inline constexpr UINT WM_MAIN_LOAD_PAGE = 1373;
inline constexpr UINT WM_MAIN_RANKING = 1375;
inline constexpr UINT WM_MAIN_REFRESH_ALL = 1376;
inline constexpr UINT WM_MAIN_CALLBACK = 1377;
inline constexpr UINT WM_MAIN_W1801_RESPONSE = 1378;
inline constexpr UINT WM_MAIN_MESSAGE_BOX = 1379;
inline constexpr UINT WM_MAIN_TRADE_HOST = 1525;
inline constexpr UINT WM_MAIN_MSGBOX = 1526;
inline constexpr UINT WM_MAIN_SEARCH_TEXT_2 = 1534;
inline constexpr UINT WM_MAIN_SEARCH_EDIT_1 = 1535;
inline constexpr UINT WM_MAIN_SEARCH_EDIT_2 = 1536;
inline constexpr UINT WM_MAIN_QUOTE_DETAIL_S = 1537;
inline constexpr UINT WM_MAIN_FUZZY_1 = 1539;
inline constexpr UINT WM_MAIN_STOCK_PROFILE = 1540;
inline constexpr UINT WM_MAIN_FUZZY_3 = 1541;
inline constexpr UINT WM_MAIN_QUOTE_DETAIL_F = 1542;
inline constexpr UINT WM_MAIN_TICK_UP = 1543;
inline constexpr UINT WM_MAIN_TICK_DOWN = 1544;
inline constexpr UINT WM_MAIN_REPLY_1548 = 1548;
inline constexpr UINT WM_MAIN_TRADE_QUERY = 1549;
inline constexpr UINT WM_MAIN_TP_CA_CHECK = 1552;
inline constexpr UINT WM_MAIN_CE_CA_CHECK = 1553;
inline constexpr UINT WM_MAIN_CALLED_ACCOUNT = 1554;

// An account row of 1280 and 1281: account fields 1 to 6.
using AccountRow = std::array<std::string, 6>;

// The order record of 1231 and 1245: 22 narrow texts and 4 integers.
struct OrderRecord {
    // Receivers find the texts by position, so the order is part of the contract. Unset, index 0
    // is "I", 12 to 14 are "0", 20 is "1000" and the rest are empty.
    std::string texts[22]{"I", "", "", "", "", "", "", "", "", "", "", "", "0", "0", "0", "", "", "", "", "", "1000", ""};
    int values[4]{};
};

// The message-box request of 1379: passed unchanged to the framework's message box.
struct MessageBoxRequest {
    void* owner{nullptr};
    // Borrowed pointers: the characters must stay alive until the request has been handled.
    const wchar_t* text{nullptr};
    const wchar_t* caption{nullptr};
    UINT type{0};
    int width{0};
    int height{0};
};

// The panel page request of 1373 (heap, freed by the main window).
struct PanelPageRequest {
    CString xml;
    CString mode;
};

// The payload of 1377: any object with a virtual destructor, deleted after the broadcast.
struct ICallbackPayload {
    // Virtual so that deleting through this base runs the derived destructor. Convert to
    // ICallbackPayload* before casting to a message parameter: with several bases the derived
    // address may differ.
    virtual ~ICallbackPayload() = default;
};
