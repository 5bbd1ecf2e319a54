#include "platform/win/ModalWatch.h"
#include "platform/win/Dialog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <unistd.h>

namespace modal_watch_test {

namespace {

// A dialog with a title; `inner` (if any) runs modally inside it once it shows and is answered at once.
class TitledDialog : public CDialog {
public:
    explicit TitledDialog(const wchar_t* title, TitledDialog* inner = nullptr) : m_title(title), m_inner(inner) {}

    BOOL OnInitDialog() override {
        ::SetWindowTextW(m_hWnd, m_title);
        if (m_inner)
            PostMessage(WM_USER + 1);
        return TRUE;
    }
    BOOL OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        if (msg == WM_USER + 1) {
            m_inner->DoModal();
            *result = 0;
            return TRUE;
        }
        if (msg == WM_USER + 2) {
            EndDialog(IDOK);
            *result = 0;
            return TRUE;
        }
        return CDialog::OnWndMsg(msg, wParam, lParam, result);
    }

private:
    const wchar_t* m_title;
    TitledDialog* m_inner;
};

// The answered inner dialog: it ends itself as soon as its loop runs.
class AnsweredDialog : public TitledDialog {
public:
    AnsweredDialog() : TitledDialog(L"Answered") {}
    BOOL OnInitDialog() override {
        TitledDialog::OnInitDialog();
        PostMessage(WM_USER + 2);
        return TRUE;
    }
};

void RunWithLimit(TitledDialog& dialog) {
    // Should the watch miss the dialog, the alarm ends the child and the test fails then.
    ::alarm(30);
    platform::win::SetModalWatchLimit(std::chrono::seconds(1));
    dialog.DoModal();
    std::_Exit(0);
}

} // namespace

TEST(ModalWatchTest, ADialogNobodyAnswersEndsTheProcessAndIsNamed) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TitledDialog unanswered(L"無人回答");
    EXPECT_EXIT(RunWithLimit(unanswered), ::testing::ExitedWithCode(platform::win::kUnansweredModalExitCode),
                "a modal loop nobody answered in 1 s: \"無人回答\"");
}

TEST(ModalWatchTest, AnAnsweredInnerDialogLeavesTheOuterOneWatched) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    AnsweredDialog inner;
    TitledDialog outer(L"Outer", &inner);
    EXPECT_EXIT(RunWithLimit(outer), ::testing::ExitedWithCode(platform::win::kUnansweredModalExitCode),
                "nobody answered in 1 s: \"Outer\"");
}

} // namespace modal_watch_test
