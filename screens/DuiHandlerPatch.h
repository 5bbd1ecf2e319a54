#pragma once
// The update stage: the handler of "dlg_patch" walks a fixed chain of numbered steps, one step per tick of
// its skin timer, from reaching the application server to the downloads of program, patch and tree files,
// and ends the dialog with 1 (go on) or 7 (leave). Every request and download runs in a worker on the
// multimedia-timer thread; the machine lives on the UI thread and only polls the shared task cell, so the
// dialog keeps answering (its close button included) while a worker runs.

#include "dui/core/DuiHandler.h"
#include "screens/PatchNotes.h"
#include "screens/PatchTaskCell.h"
#include "screens/PatchWorkers.h"

#include <chrono>
#include <functional>
#include <memory>

class CDlgBase;
class CUpdateFolderLock;

class CDuiHandlerPatch : public CDuiHandler {
public:
    // Kept short by tests.
    struct Timing {
        UINT stepMs{250};
        UINT endMs{1000};
    };
    // What the machine asks of the program and of the user; tests replace them.
    struct Hooks {
        PatchServices services;
        std::function<void()> initRequestIdentity;
        std::function<bool()> outsideUpdateWindow;
        // A message box on the dialog with the caption "訊息通知"; the answer (1 OK, 6 Yes).
        std::function<int(const CString& text, UINT type, int width, int height, const CString& textPos,
                          const CString& textVAlign)>
            messageBox;
        // The question of a program update that may wait; 6 = later.
        std::function<int(const CString& text)> askProgramUpdate;
        // Starts the new program (true when it runs); the machine then ends this process.
        std::function<bool(const CString& path)> startProgram;
        std::function<void()> endProcess;
        // Once, at the walk's first tick: the dialog is on screen and the walk waits on its timers from here.
        std::function<void()> walking;
    };

    static constexpr int kLastRetry = 5;

    CDuiHandlerPatch();
    ~CDuiHandlerPatch() override;

    void OnInit() override;
    LRESULT OnDuiMessage(UINT id, CString name, UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnTimer(UINT timerId, CString timerName) override;
    LPCWSTR GetHandlerClassName() const override { return L"CDuiHandlerPatch"; }

    void AddPatchNote(const CString& text);
    // Kills the timers, tells a running worker to stop and waits for it (bounded); the dialog is not touched
    // afterwards.
    void Detach();

    int Step() const { return m_step; }
    int FailureType() const { return m_failureType; }
    const std::vector<CString>& Notes() const { return m_notes.Lines(); }
    const std::shared_ptr<PatchTaskCell>& Cell() const { return m_cell; }

    // Creates "dlg_patch" with a handler, runs it modally and removes both; the modal result.
    static int Run(const CString& installedVersion, Hooks hooks, Timing timing);
    static int Run(const CString& installedVersion, Hooks hooks) {
        return Run(installedVersion, std::move(hooks), Timing());
    }

    CDlgBase* dialog{nullptr};
    CString installedVersion;
    Timing timing;
    Hooks hooks;

private:
    // One tick of the walk: the step, the one that follows in the same tick, the notes and the progress.
    void RunTick();
    // While a worker is late: its result, once there, runs the tick that waited for it.
    void TakeLateResult();
    void RunStep();
    // One turn of the worker protocol: starts the worker on an idle cell; true with the outcome once it
    // has finished (the cell is idle again).
    bool PollWorker(std::function<void(PatchTaskCell&)> work, PatchTaskCell::Outcome& outcome);
    void StartWorker(std::function<void(PatchTaskCell&)> work);
    void TakeWorkerNotes();
    void ShowProgress();
    void EndPatch();

    // The walk writes in the program folder only while it holds the folder's update lock; while another copy
    // holds it, the walk waits at step 0 (the dialog answering) and goes on once it is free.
    bool TakeFolderLock();
    // The walk's first step, on the road of the "http" switch.
    void BeginWalk();
    void StepPatchConnect();
    void StepMemberServer();
    void StepServerInfo();
    void StepProgram();
    void StepFileList();
    void StepPatchFiles();
    void StepAlertConditions();
    void StepTreeCheckAndList();
    void StepTreeFiles();
    void StepStartProgram();

    void RetryRule(const CString& message, int type, int step, int width);
    void TreeFailure(const CString& note, const CString& message, int type);

    // A box shown from a tick: the step timer is stopped while it is open.
    int AskFromTick(const CString& text, UINT type, int width = 0, int height = 0, const CString& textPos = L"",
                    const CString& textVAlign = L"");
    int Box(const CString& text, UINT type, int width = 0, int height = 0, const CString& textPos = L"",
            const CString& textVAlign = L"");
    void StartStepTimer();
    void KillStepTimer();
    void KillArrivalTimer();
    void StartEndTimer();
    void EndDialog(int result);
    // Sets the stop flag; the first call starts the one bound of the wait for the workers.
    void StopWorkers();
    // A confirmed close ends the dialog once the stopped worker has ended or its bound ran out.
    void FinishClose();

    std::shared_ptr<PatchTaskCell> m_cell{std::make_shared<PatchTaskCell>()};
    PatchNotes m_notes;
    UINT_PTR m_stepTimerId{0};
    UINT_PTR m_endTimerId{0};
    UINT m_workerTimerId{0};
    UINT_PTR m_arrivalTimerId{0};
    // Set when a tick found its worker still busy.
    bool m_workerLate{false};
    int m_step{0};
    int m_loggedStep{0}; // the last step written to the start-up timeline
    int m_failureType{0};
    std::size_t m_listIndex{0};
    int m_retryCount{0};
    bool m_programApproved{false};
    // Set when a step whose work belongs inside one tick took its worker's result a tick later: the next step
    // then runs in that same tick.
    bool m_runNextInTick{false};
    bool m_treesChecked{false};
    CString m_progressFile;
    int m_progressValue{-1};
    bool m_closing{false};
    // Shared with the running workers: the lock is let go when the dialog and every worker are done with it.
    std::shared_ptr<CUpdateFolderLock> m_folderLock;
    bool m_waitingForFolder{false};
    std::chrono::steady_clock::time_point m_stopDeadline{};
};
