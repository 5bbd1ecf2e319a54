/*
 * Drives the telegram registry from registration to completion, without a running timer. A test
 * registers a function under an id, Dispatch wraps a request for that id in a message, and the
 * completion stores the result in an Outcome for the test to inspect. Registrations last beyond a
 * test and the first one for an id wins, so the tests that register use ids of their own.
 */
#include "net/TelegramRegistry.h"

#include "tests/net/RegistryLog.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace telegram_registry_test {

namespace {

// Doubles the int of the request; fails for negative numbers.
int Doubler(utility::CStream& request, utility::CStream& response) {
    const int value = request.Take<int>();
    response << value * 2;
    // The response is written before the verdict, so a failed call still carries a value: -4 gives
    // -8 together with failure.
    return value >= 0;
}

int Replacement(utility::CStream&, utility::CStream& response) {
    response << std::string("replacement");
    return 1;
}

struct Outcome {
    // Stays empty until the completion runs, which tells "never answered" apart from "answered
    // with failure".
    std::optional<bool> success;
    int value{0};
};

// Builds a heap telegram as a module would and dispatches it as the timer would.
void Dispatch(int id, utility::CStream request, Outcome* outcome) {
    auto* message = new SVXPTCPMessageInfo;
    message->telegramId = id;
    message->request = std::move(request);
    if (outcome)
        message->completion = [outcome](bool success, utility::CStream& response) {
            // The completion writes through a raw pointer to the caller's local Outcome, so it has
            // to run before that Outcome goes out of scope.
            outcome->success = success;
            if (!response.IsEmpty())
                outcome->value = response.Take<int>();
        };
    // The message travels as an integer in the third argument, the user data of a multimedia timer
    // callback.
    DispatchTelegram(1, 0, reinterpret_cast<DWORD_PTR>(message), 0, 0);
}

TEST(TelegramRegistryTest, RegisteredFunctionAnswersThroughTheCompletion) {
    RegisterTelegramFunction(&Doubler, 2001);
    Outcome outcome;
    utility::CStream request;
    request << 21;
    Dispatch(2001, std::move(request), &outcome);
    EXPECT_EQ(outcome.success, true);
    EXPECT_EQ(outcome.value, 42);

    Outcome failed;
    utility::CStream negative;
    negative << -4;
    Dispatch(2001, std::move(negative), &failed);
    EXPECT_EQ(failed.success, false);
    EXPECT_EQ(failed.value, -8);
}

TEST(TelegramRegistryTest, FirstRegistrationOfAnIdStays) {
    RegisterTelegramFunction(&Doubler, 2002);
    RegisterTelegramFunction(&Replacement, 2002);
    Outcome outcome;
    utility::CStream request;
    request << 5;
    Dispatch(2002, std::move(request), &outcome);
    // 5 doubled is 10, so the first function answered and the second registration changed nothing.
    EXPECT_EQ(outcome.value, 10);
}

TEST(TelegramRegistryTest, EmptyCompletionRunsTheFunctionOnly) {
    RegisterTelegramFunction(&Doubler, 2003);
    utility::CStream request;
    request << 1;
    Dispatch(2003, std::move(request), nullptr);
}

TEST(TelegramRegistryTest, UnregisteredIdIsLoggedAndNotAnswered) {
    StartRegistryLog();
    Outcome outcome;
    // No test here registers 1026, so the completion must not run and success stays without a
    // value.
    Dispatch(1026, {}, &outcome);
    EXPECT_FALSE(outcome.success.has_value());
    EXPECT_NE(ReadRegistryErrorLog().find(L"= E = 電文Function未註冊 id = 1026\r\n"), std::wstring::npos);
}

TEST(TelegramRegistryTest, RequestOfTheWrongShapeFailsTheTelegramInsteadOfTheProcess) {
    StartRegistryLog();
    RegisterTelegramFunction(&Doubler, 2004);
    Outcome outcome;
    utility::CStream request;
    // Doubler takes an int from this string; the completion must still run, with failure, and the
    // log must name the id.
    request << std::string("not an int");
    Dispatch(2004, std::move(request), &outcome);
    EXPECT_EQ(outcome.success, false);
    EXPECT_NE(ReadRegistryErrorLog().find(L"id = 2004"), std::wstring::npos);
}

} // namespace

} // namespace telegram_registry_test
