/*
 * Pins the TCP wire format and its texts by comparing encoder, decoder and body builders with
 * literal expected values. The header tests cover both directions, requests being encoded and
 * replies decoded. The body tests compare whole JSON strings, so a changed member order fails as
 * surely as a changed value.
 */
#include "net/TcpProtocol.h"

#include <gtest/gtest.h>

TEST(TcpProtocolHeader, RequestHeaderBytesFollowTheWireTable) {
    struct Case {
        TCPRequestHeader header;
        TCPRequestHeaderBytes bytes;
    };
    // Numbers are big-endian: id 1004 is 0x3EC and becomes 00 00 03 EC. The widths add up to 20
    // bytes: 4 of magic, 4 of id, 2 of encoding, 4 of api, 2 of version and 4 of body length.
    const Case cases[] = {
        // Login: id 1004, AES, api 139, version 4, 32 body bytes.
        {{1004, 0, 3, 139, 4, 32}, {0x88, 0x02, 0x52, 0x52, 0x00, 0x00, 0x03, 0xEC, 0x00, 0x03,
                                    0x00, 0x00, 0x00, 0x8B, 0x00, 0x04, 0x00, 0x00, 0x00, 0x20}},
        // Queued key exchange: id 0, plain, api 1, version 2, empty body.
        {{0, 0, 0, 1, 2, 0}, {0x88, 0x02, 0x52, 0x52, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                              0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00}},
        // Every field at its widest.
        {{0xA1B2C3D4, 0, 3, 0x01020304, 0xBEEF, 0x00800010},
         {0x88, 0x02, 0x52, 0x52, 0xA1, 0xB2, 0xC3, 0xD4, 0x00, 0x03,
          0x01, 0x02, 0x03, 0x04, 0xBE, 0xEF, 0x00, 0x80, 0x00, 0x10}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EncodeRequestHeader(c.header), c.bytes) << "request id " << c.header.requestId;
}

TEST(TcpProtocolHeader, ReplyHeaderFieldsAreReadFromTheWireTable) {
    // A reply carries no api or version, so the body length follows the encoding at offset 10 and
    // the header ends after 14 bytes.
    const TCPReplyHeaderBytes bytes = {0x88, 0x02, 0x52, 0x52, 0x00, 0x00, 0x03,
                                       0xEC, 0x00, 0x03, 0x00, 0x01, 0x02, 0x03};
    const TCPReplyHeader header = DecodeReplyHeader(bytes);
    EXPECT_TRUE(header.HasMagic());
    EXPECT_EQ(header.requestId, 1004u);
    EXPECT_EQ(header.encoding, 3);
    EXPECT_EQ(header.bodyLength, 0x00010203u);

    // One differing magic byte, 0x53 for 0x52, must be enough to reject the header.
    const TCPReplyHeaderBytes wrong = {0x88, 0x02, 0x52, 0x53, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(DecodeReplyHeader(wrong).HasMagic());
}

TEST(TcpProtocolText, ErrorTexts) {
    struct Case {
        int code;
        const wchar_t* text;
    };
    // The known codes run from 0 to 8; -1 and 9 probe both edges, where the text is empty.
    const Case cases[] = {
        {-1, L""},
        {0, L"Successfully"},
        {1, L"連線失敗"},
        {2, L"封包傳送失敗"},
        {3, L"封包接收失敗"},
        {4, L"封包解密失敗"},
        {5, L"封包加密失敗"},
        {6, L"金鑰產生失敗"},
        {7, L"封包解析失敗"},
        {8, L"json讀取失敗"},
        {9, L""},
        {-2, L""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TCPErrorText(c.code), c.text) << "code " << c.code;
}

TEST(TcpProtocolBody, KeyExchangeAndHeartbeatMembersInOrder) {
    // The device "PC" is not part of the identity but comes from the builder, and only the key
    // exchange adds "times".
    const TCPIdentity identity{"ZLM", "com.example.qx", "21", "WINDOWS", "0A1B2C3D4E5F", "Windows 10"};
    EXPECT_EQ(BuildKeyExchangeBody(identity, "20250102090503"),
              R"({"pid":"ZLM","app":"com.example.qx","ver":"21","platform":"WINDOWS","device":"PC",)"
              R"("hid":"0A1B2C3D4E5F","os":"Windows 10","times":"20250102090503"})");
    EXPECT_EQ(BuildHeartbeatBody(identity),
              R"({"pid":"ZLM","app":"com.example.qx","ver":"21","platform":"WINDOWS","device":"PC",)"
              R"("hid":"0A1B2C3D4E5F","os":"Windows 10"})");
}

TEST(TcpProtocolBody, ValuesCannotBreakOutOfTheirString) {
    TCPIdentity identity{"ZLM", "app", "21", "WINDOWS", "", "Win\"dows\\ 10\n"};
    identity.hid = std::string("\x01\xA4\x5C", 3); // a control byte, then a Big5 pair whose trail byte is '\'
    EXPECT_EQ(BuildHeartbeatBody(identity),
              "{\"pid\":\"ZLM\",\"app\":\"app\",\"ver\":\"21\",\"platform\":\"WINDOWS\",\"device\":\"PC\","
              "\"hid\":\"\\u0001\xA4\\\\\",\"os\":\"Win\\\"dows\\\\ 10\\n\"}");
}
