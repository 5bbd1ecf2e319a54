/*
 * Walks the program update as a state machine on the UI thread: a step timer calls RunTick, which
 * runs the step in m_step, and that step chooses the next. Slow work goes through PollWorker to a
 * multimedia-timer callback that reports into the shared PatchTaskCell; a later tick reads the
 * outcome and frees the cell for the next step. Failures are kept in m_failureType, from which
 * EndPatch picks the modal result. Boxes are shown with the step timer stopped, because a modal
 * box handles messages and a tick could re-enter the walk. Detach must stop and await the workers
 * before the dialog goes.
 */
#include "screens/DuiHandlerPatch.h"

#include "app/JsonFile.h"
#include "app/Log_File.h"
#include "app/UpdateWindow.h"
#include "dui/controls/DuiProgress.h"
#include "dui/core/ControlBaseFont.h"
#include "dui/core/DlgBase.h"
#include "dui/core/DuiSystem.h"
#include "net/AATreeList.h"
#include "net/AlertCondition.h"
#include "net/HttpSession.h"
#include "net/RequestIdentity.h"
#include "net/RequestRoads.h"
#include "net/UpdateFolderLock.h"
#include "net/UpdateHttp.h"
#include "net/UpdateNote.h"
#include "net/VXP.h"
#include "platform/sys/File.h"
#include "platform/sys/MMTimer.h"
#include "platform/sys/Path.h"
#include "platform/sys/Process.h"

#include <algorithm>
#include <utility>
#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace {

constexpr const wchar_t* kStepTimer = L"CDuiHandlerPatch";
constexpr const wchar_t* kPatchEndTimer = L"CDuiHandlerPatch.EndPatch";
constexpr const wchar_t* kArrivalTimer = L"CDuiHandlerPatch.Arrival";
// How often the walk looks for the result of a worker that outlasted its tick.
constexpr UINT kArrivalPollMs = 10;
constexpr const wchar_t* kCaption = L"訊息通知";
constexpr UINT kErrorOk = 0x10;
constexpr UINT kErrorOkCancel = 0x11;
constexpr UINT kYesNo = 4;
constexpr int kAnswerOk = 1;
constexpr int kAnswerYes = 6;

// A worker handed to the multimedia-timer thread: it owns a share of the cell, so the dialog may go first, and a
// share of the folder's update lock, so that a worker the dialog stopped waiting for still writes under it.
struct PatchJob {
    PatchJob(std::shared_ptr<PatchTaskCell> jobCell, std::function<void(PatchTaskCell&)> jobWork,
             std::shared_ptr<CUpdateFolderLock> jobFolderLock)
        : cell(std::move(jobCell)), work(std::move(jobWork)), folderLock(std::move(jobFolderLock)) {
        // Counted when the job is made, on the UI thread, not when the callback starts: a Detach
        // that falls between the two still waits for this job.
        cell->WorkerHandedOut();
    }
    ~PatchJob() {
        // The lock share goes before the worker is counted as ended, so whoever waited for the
        // workers finds no job still holding the folder.
        folderLock.reset();
        cell->WorkerEnded();
    }
    PatchJob(const PatchJob&) = delete;
    PatchJob& operator=(const PatchJob&) = delete;

    std::shared_ptr<PatchTaskCell> cell;
    std::function<void(PatchTaskCell&)> work;
    std::shared_ptr<CUpdateFolderLock> folderLock;
};

// A stopped worker ends within a progress report of its transfer; the bound only keeps a hung one from
// holding the program.
constexpr auto kWorkerJoinBound = std::chrono::seconds(15);

// Waits on the UI thread for the cell's workers until `deadline`, handling the messages sent to this thread
// meanwhile.
bool JoinWorkers(PatchTaskCell& cell, std::chrono::steady_clock::time_point deadline) {
    while (!cell.WaitForWorkers(std::chrono::milliseconds(10))) {
        // The deadline is looked at only after a wait has failed, so workers that have already
        // ended give true even when it has passed.
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        MSG msg;
        // PM_NOREMOVE leaves posted messages queued, yet the call still delivers those sent from
        // other threads; without it a thread blocked in SendMessage to this one would stay blocked
        // for the whole wait.
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    }
    return true;
}

void CALLBACK RunPatchJob(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    // Takes over the job StartWorker let go of. Whichever way the callback returns, the job is
    // destroyed here, which releases its lock share and counts the worker as ended.
    std::unique_ptr<PatchJob> job(reinterpret_cast<PatchJob*>(user));
    if (!job)
        return;
    if (job->cell->stop) {
        // A job stopped before it began still writes an outcome, so the cell does not stay at
        // running.
        job->cell->Write({PatchTaskCell::kFailed, L"stopped", 0, 0, {}});
        return;
    }
    job->work(*job->cell);
}

bool IsAnnouncementProduct(const CString& productId) {
    return productId == L"QELD" || productId == L"RUNZ" || productId == L"WYB";
}

bool StartProgramWithoutShell(const CString& path) {
    // A failure to add the execute bits is not judged here: `error` is ignored and the result of
    // CreateProcessW decides.
    std::error_code error;
    const std::filesystem::path file(platform::ResolveFileSystemPath(path.View()));
    std::filesystem::permissions(file,
                                 std::filesystem::perms::owner_exec | std::filesystem::perms::group_exec |
                                     std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add, error);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(path, nullptr, nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr, nullptr, &startup,
                        &process))
        return false;
    // Closing the handles gives up this process's references only; the started program runs on.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

} // namespace

CDuiHandlerPatch::CDuiHandlerPatch() {
    // These defaults also serve Run, which takes them for the hooks its caller left empty.
    hooks.initRequestIdentity = [] { InitRequestIdentity(); };
    hooks.outsideUpdateWindow = [] { return IsOutsideUpdateWindow(); };
    hooks.startProgram = &StartProgramWithoutShell;
    hooks.endProcess = [] { std::exit(0); };
}

CDuiHandlerPatch::~CDuiHandlerPatch() {
    Detach();
}

void CDuiHandlerPatch::Detach() {
    // A running worker sees the stop flag (a download at its next progress report) and ends; the program
    // goes on only after it, so nothing of the update runs into what follows.
    StopWorkers();
    // The deadline dates from the first StopWorkers, so a close that has already waited gets no
    // second full term: stopped at 0 s and detached at 14 s, about one second is left.
    if (!JoinWorkers(*m_cell, m_stopDeadline))
        WritePatchLog(L"CDuiHandlerPatch::Detach => a worker did not end in time", L'E');
    if (dialog) {
        dialog->KillDuiTimer(kStepTimer);
        dialog->KillDuiTimer(kPatchEndTimer);
        dialog->KillDuiTimer(kArrivalTimer);
        if (m_stepTimerId)
            dialog->KillDuiTimer(m_stepTimerId);
        if (m_endTimerId)
            dialog->KillDuiTimer(m_endTimerId);
    }
    dialog = nullptr;
    // Gives up the handler's share only. A worker that outlasted the wait holds its own through
    // its PatchJob, and the folder stays locked until that one ends.
    m_folderLock.reset();
}

int CDuiHandlerPatch::Run(const CString& installedVersion, Hooks hooks, Timing timing) {
    DuiSystem* system = DuiSystem::Instance();
    CDlgBase* dialog = system ? system->CreateDuiDialog(L"dlg_patch", nullptr, L"", TRUE) : nullptr;
    if (!dialog)
        return 0;
    auto* handler = new CDuiHandlerPatch;
    handler->installedVersion = installedVersion;
    handler->dialog = dialog;
    handler->timing = timing;
    for (auto* hook : {&hooks.initRequestIdentity})
        if (!*hook)
            *hook = handler->hooks.initRequestIdentity;
    if (!hooks.outsideUpdateWindow)
        hooks.outsideUpdateWindow = handler->hooks.outsideUpdateWindow;
    if (!hooks.startProgram)
        hooks.startProgram = handler->hooks.startProgram;
    if (!hooks.endProcess)
        hooks.endProcess = handler->hooks.endProcess;
    // The caller's set replaces the handler's whole set, which is why the gaps had to be filled
    // before this move.
    handler->hooks = std::move(hooks);
    system->RegisterHandler(dialog, handler, L"");
    const int result = static_cast<int>(dialog->DoModal());
    // Detach may wait for workers and uses the dialog to kill timers, so it runs while the dialog
    // still exists.
    handler->Detach();
    system->RemoveDuiDialog(dialog);
    system->RemoveDuiHandler(handler);
    return result;
}

void CDuiHandlerPatch::AddPatchNote(const CString& text) {
    m_notes.AddPatchNote(dialog, text);
}

void CDuiHandlerPatch::OnInit() {
    WriteStartupStage(L"update shown");
    AddPatchNote(L"開始更新");
    if (hooks.initRequestIdentity)
        hooks.initRequestIdentity();
    m_step = 0;
    // When another copy holds the folder, m_step stays 0 and the ticks keep asking for the lock.
    // The timer is therefore started either way.
    if (TakeFolderLock())
        BeginWalk();
    StartStepTimer();
    m_cell->Reset();
}

void CDuiHandlerPatch::OnTimer(UINT timerId, CString timerName) {
    if (m_stepTimerId && timerId == m_stepTimerId && timerName == kStepTimer) {
        // Once closing, the step timer no longer drives the walk; it just asks again whether the
        // workers have ended.
        if (m_closing) {
            FinishClose();
            return;
        }
        // The hook is emptied before it is called, so it runs once, at the first tick, even if it
        // leads back here.
        if (hooks.walking)
            std::exchange(hooks.walking, nullptr)();
        RunTick();
    }
    if (m_arrivalTimerId && timerId == m_arrivalTimerId && timerName == kArrivalTimer)
        TakeLateResult();
    if (m_endTimerId && timerId == m_endTimerId && timerName == kPatchEndTimer)
        EndPatch();
}

void CDuiHandlerPatch::RunTick() {
    m_workerLate = false;
    // Lines queued by the worker are shown before the step runs, so they stand above the lines the
    // step adds about the worker's result.
    TakeWorkerNotes();
    RunStep();
    // The connection, the HTTPS server information and the downloads run on a worker so that the dialog
    // stays drawn; their result arrives a tick after their work began, so the step that follows runs now
    // and the walk keeps one step a tick.
    if (m_runNextInTick) {
        m_runNextInTick = false;
        TakeWorkerNotes();
        RunStep();
    }
    TakeWorkerNotes();
    ShowProgress();
    // A worker still busy at the tick that should have read its result (a loaded machine, a slow server): the
    // walk takes the result when it comes instead of a whole tick later.
    if (m_workerLate && m_stepTimerId && !m_arrivalTimerId && dialog)
        m_arrivalTimerId = dialog->AddDuiTimer(kArrivalPollMs, kArrivalTimer, TRUE);
}

void CDuiHandlerPatch::TakeLateResult() {
    // Still running means nothing has arrived, and the short timer keeps polling. A close in
    // progress passes this test so that the timer is killed below.
    if (!m_closing && m_cell->Read().result == PatchTaskCell::kRunning)
        return;
    KillArrivalTimer();
    if (m_closing || !m_stepTimerId)
        return;
    // The late tick's work happens now; the step after it still waits a whole tick, counted from here.
    KillStepTimer();
    StartStepTimer();
    RunTick();
}

LRESULT CDuiHandlerPatch::OnDuiMessage(UINT id, CString name, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (LRESULT handled = CDuiHandler::OnDuiMessage(id, name, msg, wParam, lParam))
        return handled;
    if (msg != 7)
        DuiSystem::LogEvent(1, L"%s::OnDuiMessage:uID=%d, name=%s, msg=%d, wParam=%d, lParam=%d", L"CDuiHandlerPatch",
                            static_cast<int>(id), name.GetString(), static_cast<int>(msg), static_cast<int>(wParam),
                            static_cast<int>(lParam));
    if (name == L"Patch.btn.close" && msg == 2) {
        if (m_closing)
            return 1;
        // Both timers rest while the question is open, and a refusal restarts just those that were
        // running. Otherwise the update could move on or end the dialog behind the question.
        const bool stepRunning = m_stepTimerId != 0;
        const bool endRunning = m_endTimerId != 0;
        KillStepTimer();
        if (dialog && endRunning)
            dialog->KillDuiTimer(m_endTimerId);
        m_endTimerId = 0;
        if (Box(L"確認是否要離開程式", kErrorOkCancel) == kAnswerOk) {
            StopWorkers();
            // Messages are still handled while the question is up, so an EndPatchNode may have
            // started a new end timer meanwhile. It is killed here, or EndPatch could end the
            // dialog during the close.
            KillStepTimer();
            if (dialog && m_endTimerId)
                dialog->KillDuiTimer(m_endTimerId);
            m_endTimerId = 0;
            m_closing = true;
            FinishClose();
        } else {
            if (stepRunning)
                StartStepTimer();
            if (endRunning)
                StartEndTimer();
        }
        return 1;
    }
    if (name == L"AddPatchNode") {
        // The main window owns the note and frees it after every handler has heard it.
        if (const auto* text = reinterpret_cast<const CString*>(wParam))
            AddPatchNote(*text);
        return 0;
    }
    if (name == L"EndPatchNode") {
        // While closing, the end mark must not start the end timer, since FinishClose decides when
        // the dialog ends.
        if (m_closing)
            return 1;
        StartEndTimer();
        AddPatchNote(L"結束");
        return 1;
    }
    return 0;
}

// ---- The step table ----------------------------------------------------------------------------------------

void CDuiHandlerPatch::RunStep() {
    // A step is polled over many ticks; the stage is logged only when the number changes.
    if (m_step != m_loggedStep) {
        m_loggedStep = m_step;
        CString stage;
        stage.Format(L"update step %d", m_step);
        WriteStartupStage(stage);
    }
    // The numbers are not the order of the walk. On the HTTP road it goes 4, 6, 9, 10, 11, 12, 13,
    // 15, 16; otherwise it starts 1, 4, 3, 6 and goes on alike. Steps 7 and 8 come between 11 and
    // 12 for some products, and 14 follows 6 when a new program was downloaded. Failures mostly
    // jump to 15.
    switch (m_step) {
    case 0:
        if (TakeFolderLock()) {
            BeginWalk();
            m_runNextInTick = true;
        }
        break;
    case 1:
        StepPatchConnect();
        break;
    case 3:
        StepMemberServer();
        break;
    case 4:
        StepServerInfo();
        break;
    case 6:
        StepProgram();
        break;
    case 7: {
        PatchTaskCell::Outcome outcome;
        if (PollWorker(&patchworker::Announcement1, outcome))
            m_step = 8; // a failed announcement does not stop the update
        break;
    }
    case 8: {
        PatchTaskCell::Outcome outcome;
        if (PollWorker(&patchworker::Announcement2, outcome))
            m_step = 12;
        break;
    }
    case 9:
        StepFileList();
        break;
    case 10:
        StepPatchFiles();
        break;
    case 11:
        StepAlertConditions();
        break;
    case 12:
        StepTreeCheckAndList();
        break;
    case 13:
        StepTreeFiles();
        break;
    case 14:
        StepStartProgram();
        break;
    case 15:
        // Runs once, for success and failure alike. Step 16 has no case, so later ticks do nothing
        // until the end timer calls EndPatch.
        StartEndTimer();
        AddPatchNote(L"更新結束");
        m_step = 16;
        break;
    default:
        break;
    }
}

void CDuiHandlerPatch::BeginWalk() {
    AddPatchNote(L"檔案更新伺服器 連線中.....");
    m_step = IsHttpRoad() ? 4 : 1;
}

bool CDuiHandlerPatch::TakeFolderLock() {
    // The lock object is made once and asked again at later ticks; a share of it goes to every
    // worker started.
    if (!m_folderLock)
        m_folderLock = std::make_shared<CUpdateFolderLock>(GetRequestIdentity().programFolder);
    switch (m_folderLock->TryTake()) {
    case CUpdateFolderLock::State::kHeld:
        if (m_waitingForFolder)
            WritePatchLog(L"CDuiHandlerPatch => the other copy's update has ended; updating", L'M');
        return true;
    case CUpdateFolderLock::State::kBusy:
        // The flag lets the waiting be announced once instead of at every tick, and lets the held
        // case above tell a lock that was waited for from one had at once.
        if (!m_waitingForFolder) {
            m_waitingForFolder = true;
            AddPatchNote(L"另一個程式正在更新，等候中.....");
            WritePatchLog(L"CDuiHandlerPatch => another copy is updating the program folder; waiting for it", L'M');
        }
        return false;
    case CUpdateFolderLock::State::kNoLockFile:
        break;
    }
    // A folder this user cannot write in: the update's own steps say what fails.
    WritePatchLog(L"CDuiHandlerPatch => the program folder's update lock cannot be made; updating without it", L'E');
    return true;
}

void CDuiHandlerPatch::StepPatchConnect() {
    PatchTaskCell::Outcome outcome;
    // Copied into the worker's function because a worker can outlive the wait in Detach and then
    // must not reach into the handler's hooks.
    const PatchServices services = hooks.services;
    if (!PollWorker([services](PatchTaskCell& cell) { patchworker::PatchConnect(cell, services); }, outcome))
        return;
    if (outcome.result == PatchTaskCell::kSucceeded) {
        m_step = 4;
        return;
    }
    // This failure offers no retry: the step timer is not started again, and the dialog leaves
    // with 7 without passing through step 15.
    KillStepTimer();
    Box(outcome.message, kErrorOk);
    EndDialog(7);
}

void CDuiHandlerPatch::StepMemberServer() {
    PatchTaskCell::Outcome outcome;
    const PatchServices services = hooks.services;
    if (!PollWorker([services](PatchTaskCell& cell) { patchworker::MemberServerConnect(cell, services); }, outcome))
        return;
    if (outcome.result == PatchTaskCell::kSucceeded) {
        AddPatchNote(L"會員中心伺服器 連線成功");
        m_failureType = patchfail::kNone;
        m_step = 6;
        m_runNextInTick = true;
        return;
    }
    AddPatchNote(L"會員中心伺服器 連線失敗");
    // Every failure other than the unreachable one is treated as a failed key exchange.
    m_failureType = outcome.failureType == patchfail::kFenwaUnreachable ? patchfail::kFenwaUnreachable
                                                                        : patchfail::kFenwaKeyExchange;
    // The failed end is chosen before the user is asked; only an agreed retry replaces it. The
    // other failing steps follow the same pattern.
    m_step = 15;
    if (m_failureType == patchfail::kFenwaUnreachable) {
        // OK tries the connection again; its success clears the failure.
        if (AskFromTick(outcome.message, kErrorOkCancel, 300) == kAnswerOk)
            m_step = 3;
    } else {
        AskFromTick(outcome.message, kErrorOkCancel);
    }
}

void CDuiHandlerPatch::StepServerInfo() {
    PatchTaskCell::Outcome outcome;
    // One step serves both roads, with different workers and different successors: HTTPS goes
    // straight to the program check, TCP goes on to the member server.
    const bool https = IsHttpRoad();
    if (!PollWorker(https ? &patchworker::ServerInfoHttps : &patchworker::ServerCheckTcp, outcome))
        return;
    if (outcome.result == PatchTaskCell::kSucceeded) {
        if (https) {
            AddPatchNote(L"檔案更新伺服器 連線成功");
            m_failureType = patchfail::kNone;
            m_step = 6;
            m_runNextInTick = true;
            CreateSharedHttpSession();
        } else {
            m_step = 3;
            // The count is shared by the steps that retry, so a success here leaves the full
            // allowance to the later ones.
            m_retryCount = 0;
        }
        return;
    }
    AddPatchNote(L"檔案更新伺服器 連線失敗");
    if (!https) {
        RetryRule(outcome.message, patchfail::kTcpServerInfo, 4, 480);
        return;
    }
    m_failureType = patchfail::kHttpsServerInfo;
    m_step = 15;
    CString text;
    text.Format(L"\r\n檔案更新伺服器連線發生錯誤 \n錯誤類型(%d) 錯誤代碼(%s) \n您是否要重新連線？", 0,
                outcome.message.GetString());
    if (AskFromTick(text, kErrorOkCancel) == kAnswerOk)
        m_step = 4;
}

void CDuiHandlerPatch::StepProgram() {
    const VXP::_VXP& vxp = VXP::GetVXPInfo();
    // The question belongs before the download is handed out. On later ticks the cell is running
    // or finished, and the code goes straight on to PollWorker.
    if (m_cell->Read().result == PatchTaskCell::kIdle && !m_programApproved) {
        if (!vxp.updateEnforced) {
            m_step = 9;
            return;
        }
        // Outside the update window the download is approved without asking; inside it, or with no
        // hook to tell, the user is asked.
        if (!hooks.outsideUpdateWindow || !hooks.outsideUpdateWindow()) {
            CString text;
            text.Format(L"最新版本:%s\n您的版本:%s\n", vxp.versionName.GetString(), installedVersion.GetString());
            WritePatchLog(text, L'M');
            KillStepTimer();
            int answer = 0;
            if (hooks.askProgramUpdate) {
                answer = hooks.askProgramUpdate(text);
            } else if (CDlgBase* question =
                           DuiSystem::Instance()->CreateDuiDialog(L"dlg_msgbox_update_exe", dialog, L"", TRUE)) {
                question->SetControlAttribute(L"msgbox.text", L"title", text);
                question->SetControlAttribute(L"msgbox.title", L"title", kCaption);
                answer = static_cast<int>(question->DoModal());
                DuiSystem::Instance()->RemoveDuiDialog(question);
            } else {
                answer = Box(text + L"\n是否要稍後更版?", kYesNo, 0, 0, L"25,40,-25,-40", L"middle");
            }
            StartStepTimer();
            // The question is whether to update later, so yes skips the program and goes on to the
            // file list, while any other answer approves the download.
            if (answer == kAnswerYes) {
                m_step = 9;
                return;
            }
        }
        m_programApproved = true;
    }
    PatchTaskCell::Outcome outcome;
    if (!PollWorker(&patchworker::DownloadProgram, outcome))
        return;
    if (outcome.result == PatchTaskCell::kSucceeded) {
        m_step = 14;
        m_runNextInTick = true;
        return;
    }
    m_programApproved = false;
    CString note;
    note.Format(L"%s失敗", NewProgramFileName().GetString());
    AddPatchNote(note);
    m_failureType = patchfail::kProgramDownload;
    m_step = 15;
    CString text;
    text.Format(L"%s\r\n檔案更新伺服器 %s 錯誤類型(%d)", PatchTimeText().GetString(), note.GetString(),
                patchfail::kProgramDownload);
    WritePatchLog(text, L'E');
    AskFromTick(text, kErrorOk, 360);
}

void CDuiHandlerPatch::StepFileList() {
    PatchTaskCell::Outcome outcome;
    if (!PollWorker(&patchworker::FileList, outcome))
        return;
    if (outcome.result == PatchTaskCell::kSucceeded) {
        m_step = 10;
        m_retryCount = 0;
        m_listIndex = 0;
        return;
    }
    RetryRule(outcome.message, patchfail::kFileList, 9, 0);
}

void CDuiHandlerPatch::StepPatchFiles() {
    PatchTaskCell::Outcome outcome;
    // Copied by value into the worker: it is the list position where a retry resumes, not a count
    // of files.
    const std::size_t first = m_listIndex;
    if (!PollWorker([first](PatchTaskCell& cell) { patchworker::DownloadPatchFiles(cell, first); }, outcome))
        return;
    // Retries are counted per stuck file. Started at 3 and failed at 5, files 3 and 4 have
    // arrived, so the count returns to 0 and a yes resumes at 5. Failing at 5 again brings no
    // progress, and the count goes on rising towards kLastRetry.
    if (outcome.index > first)
        m_retryCount = 0; // a file arrived since the last failure
    if (outcome.result == PatchTaskCell::kSucceeded) {
        m_retryCount = 0;
        m_step = 11;
        m_listIndex = 0;
        m_runNextInTick = true;
        return;
    }
    CString note;
    note.Format(L"更新 %s失敗", outcome.file.GetString());
    AddPatchNote(note);
    m_failureType = patchfail::kPatchFile;
    m_step = 15;
    CString text;
    text.Format(L"%s\r\n檔案更新伺服器 %s 錯誤類型(%d)", PatchTimeText().GetString(), note.GetString(),
                patchfail::kPatchFile);
    WritePatchLog(text, L'E');
    if (m_retryCount < kLastRetry) {
        if (AskFromTick(text + L"\n是否重新下載更新?", kYesNo, 410) == kAnswerYes) {
            m_failureType = patchfail::kNone;
            m_step = 10;
            m_listIndex = outcome.index;
        }
        ++m_retryCount;
    } else {
        AskFromTick(text, kErrorOk, 410);
    }
}

void CDuiHandlerPatch::StepAlertConditions() {
    PatchTaskCell::Outcome outcome;
    if (!PollWorker(&patchworker::AlertConditions, outcome))
        return;
    if (outcome.result != PatchTaskCell::kSucceeded) {
        // Not fatal: the conditions stored by an earlier update are loaded instead, when the file
        // can be read. The version entry is deleted so that these are not left recorded as up to
        // date.
        AddPatchNote(L"獲取警示設定條件失敗");
        rapidjson::Document stored;
        const CString path = GetRequestIdentity().programFolder + L"/DAT/AlertCondition/AlertCondition.json";
        CString code;
        if (LoadJsonFile(stored, path))
            ParseAlertCondition(VXP::GetAlertCondition(), stored, code);
        DeleteUpdateNote(L"AlertSetting", L"Condition_Version");
    }
    m_step = IsAnnouncementProduct(VXP::GetVXPInfo().productId) ? 7 : 12;
}

void CDuiHandlerPatch::StepTreeCheckAndList() {
    // The step runs again at each tick while its worker is busy; the flag keeps the disk check to
    // the first of them, before the worker starts. It is cleared once the worker's outcome is
    // read.
    if (!m_treesChecked) {
        m_treesChecked = true;
        std::vector<std::pair<CString, CString>> stored;
        ReadAATreeVerInfo(stored);
        bool missing = false;
        // Only entries named as .tree files and holding a value are expected on disk. One whose
        // file is gone has its value emptied, so the next check passes over it.
        for (const auto& [name, value] : stored) {
            if (name.Find(L".tree") < 0 || value.IsEmpty())
                continue;
            if (FileExists(GetRequestIdentity().programFolder + L"/DAT/TREE/" + name))
                continue;
            WriteUpdateNote(L"AATreeVerInfo", name, L"");
            CString text;
            text.Format(L"商品檔%s異常不存在", name.GetString());
            WritePatchLog(text, L'M');
            missing = true;
        }
        if (missing) {
            // All zeros is also what TreeFailure takes to mean that no earlier files can be relied
            // on; while it stands, a failed download does not offer to go on with the old ones.
            WriteAATreeTimestamp(L"00000000000000");
            WritePatchLog(L"重新下載商品檔", L'M');
        }
    }
    PatchTaskCell::Outcome outcome;
    if (!PollWorker(&patchworker::ProductTree, outcome))
        return;
    m_treesChecked = false;
    if (outcome.result == PatchTaskCell::kSucceeded) {
        m_step = 13;
        m_listIndex = 0;
        return;
    }
    TreeFailure(L"檔案更新伺服器商品下載 伺服器連線失敗", outcome.message, patchfail::kTreeList);
}

void CDuiHandlerPatch::StepTreeFiles() {
    PatchTaskCell::Outcome outcome;
    const std::size_t first = m_listIndex;
    if (!PollWorker([first](PatchTaskCell& cell) { patchworker::DownloadTreeFiles(cell, first); }, outcome))
        return;
    if (outcome.result == PatchTaskCell::kSucceeded) {
        m_step = 15;
        m_runNextInTick = true;
        return;
    }
    CString note;
    note.Format(L"更新 %s失敗", outcome.file.GetString());
    TreeFailure(note, outcome.message, patchfail::kTreeFile);
}

void CDuiHandlerPatch::StepStartProgram() {
    const CString path = GetRequestIdentity().programFolder + L"/" + NewProgramFileName();
    if (hooks.startProgram && hooks.startProgram(path)) {
        // Set before the process is ended, so that if endProcess returns, no further tick starts
        // the program a second time.
        m_step = 16;
        if (hooks.endProcess)
            hooks.endProcess();
        // Still here (a test's hook): the dialog ends as a leave, so start-up does not go on beside the new
        // program.
        KillStepTimer();
        EndDialog(7);
        return;
    }
    // The new program did not start: the update ends as failed instead of leaving the user with nothing.
    CString note;
    note.Format(L"%s失敗", NewProgramFileName().GetString());
    AddPatchNote(note);
    WritePatchLog(L"CreateProcess failed: " + path, L'E');
    m_failureType = patchfail::kProgramDownload;
    m_step = 15;
}

void CDuiHandlerPatch::RetryRule(const CString& message, int type, int step, int width) {
    m_failureType = type;
    m_step = 15;
    // The count rises whether the answer is yes or no. With a limit of 2, for example, the first
    // and second failures would ask and the third would only report, leaving step 15 and the
    // failure in place.
    if (m_retryCount < kLastRetry) {
        if (AskFromTick(message + L"\n\n是否要重新連線?", kYesNo, width) == kAnswerYes) {
            m_failureType = patchfail::kNone;
            m_step = step;
        }
        ++m_retryCount;
    } else {
        AskFromTick(message, kErrorOk, width);
    }
}

void CDuiHandlerPatch::TreeFailure(const CString& note, const CString& message, int type) {
    AddPatchNote(note);
    m_failureType = type;
    m_step = 15;
    const CString stamp = ReadAATreeTimestamp();
    // wcstoll also gives 0 for empty or non-numeric text, so a missing stamp counts like the
    // all-zero one. There are then no older files to work with, and the failure stands.
    if (stamp == L"00000000000000" || std::wcstoll(stamp.GetString(), nullptr, 10) == 0) {
        if (type == patchfail::kTreeList) {
            WritePatchLog(message, L'E');
            AskFromTick(message, kErrorOk, 340);
        } else {
            CString text;
            text.Format(L"%s\r\n檔案更新伺服器 %s 錯誤類型(%d)", PatchTimeText().GetString(), note.GetString(), type);
            WritePatchLog(text, L'E');
            AskFromTick(text, kErrorOk, 340);
        }
    } else if (AskFromTick(L"取得新商品檔失敗，將影響新上市櫃商品分類查詢\n原有服務不受影響，是否仍要登入使用?", kYesNo,
                           380, 0, L"25,40,-25,-40", L"middle") == kAnswerYes) {
        // The step stays 15, but without a failure EndPatch ends the dialog with 1, and the
        // program starts with the files it already had.
        m_failureType = patchfail::kNone;
    }
    WritePatchLog(note, L'E');
}

void CDuiHandlerPatch::EndPatch() {
    if (dialog && m_endTimerId)
        dialog->KillDuiTimer(m_endTimerId);
    m_endTimerId = 0;
    if (m_failureType == patchfail::kNone) {
        EndDialog(1);
        return;
    }
    // All timers rest before the box opens: a tick handled inside it could otherwise run the walk
    // or call EndPatch again.
    if (dialog) {
        dialog->KillDuiTimer(kStepTimer);
        dialog->KillDuiTimer(kPatchEndTimer);
    }
    m_stepTimerId = 0;
    KillArrivalTimer();
    Box(L"更新失敗 離開程式", kErrorOk);
    EndDialog(7);
}

// ---- Workers, progress and boxes ---------------------------------------------------------------------------

bool CDuiHandlerPatch::PollWorker(std::function<void(PatchTaskCell&)> work, PatchTaskCell::Outcome& outcome) {
    // A step calls this at each tick until it returns true. The first call finds the cell idle and
    // starts the work, later ones find it running, and the last takes the outcome. `work` is built
    // anew at each call but used only by the first.
    const PatchTaskCell::Outcome read = m_cell->Read();
    if (read.result == PatchTaskCell::kIdle) {
        // Begin has to precede the start: the worker, or a failed timeSetEvent, may write an
        // outcome straight away, and a later Begin would wipe it out.
        m_cell->Begin();
        StartWorker(std::move(work));
        return false;
    }
    if (read.result == PatchTaskCell::kRunning) {
        m_workerLate = true;
        return false;
    }
    // The outcome was copied out above, so the cell can be freed at once; the next PollWorker
    // starts its work only on an idle cell.
    m_cell->Reset();
    outcome = read;
    return true;
}

void CDuiHandlerPatch::StartWorker(std::function<void(PatchTaskCell&)> work) {
    // Owned by this function until timeSetEvent accepts it, then by RunPatchJob. If the timer
    // cannot be set, no callback will come, so the job is deleted here.
    auto* job = new PatchJob{m_cell, std::move(work), m_folderLock};
    m_workerTimerId = timeSetEvent(1, 1, &RunPatchJob, reinterpret_cast<DWORD_PTR>(job), TIME_ONESHOT);
    if (!m_workerTimerId) {
        delete job;
        // Written as an ordinary failed outcome, so the step that asked reports it at its next
        // poll.
        m_cell->Write({PatchTaskCell::kFailed, L"timeSetEvent failed", 0, 0, {}});
    }
}

void CDuiHandlerPatch::TakeWorkerNotes() {
    for (const CString& note : m_cell->TakeNotes())
        AddPatchNote(note);
}

namespace {

// What the dialog shows between downloads: what the step waits for, and how far the update is (of 1000),
// so that the bar and the line move with every step, not only with the files.
struct StepShown {
    const wchar_t* text;
    int share;
};

// The part of the bar a step's downloads fill, after the step's own share.
constexpr int kDownloadShare = 100;

// The shares rise in the order the walk visits the steps, not by number: 7 and 8 stand at 650,
// after 11 at 550. A new step needs a share between its neighbours', and 100 of room after it if
// it downloads.
StepShown StepShownFor(int step) {
    switch (step) {
    case 0:
        return {L"等候另一個程式更新完成…", 0};
    case 1:
        return {L"連線更新伺服器…", 50};
    case 4:
        return {L"讀取伺服器資訊…", 100};
    case 3:
        return {L"連線會員伺服器…", 150};
    case 6:
        return {L"檢查程式版本…", 250};
    case 9:
        return {L"讀取更新清單…", 350};
    case 10:
        return {L"下載更新檔案…", 450};
    case 11:
        return {L"讀取警示條件…", 550};
    case 7:
    case 8:
        return {L"讀取公告…", 650};
    case 12:
        return {L"檢查檔案清單…", 750};
    case 13:
        return {L"下載檔案…", 850};
    case 14:
        return {L"啟動程式…", 950};
    default:
        return {L"", step >= 15 ? 1000 : 0};
    }
}

} // namespace

void CDuiHandlerPatch::ShowProgress() {
    if (!dialog)
        return;
    const PatchTaskCell::Progress progress = m_cell->ReadProgress();
    // These three steps transfer files. Elsewhere the cell's progress is ignored and the step's
    // own text and share are shown.
    const bool downloading =
        m_cell->Read().result == PatchTaskCell::kRunning && (m_step == 6 || m_step == 10 || m_step == 13);
    const StepShown shown = StepShownFor(m_step);
    const CString file = downloading && !progress.file.IsEmpty() ? L"下載 " + progress.file : CString(shown.text);
    int value = shown.share;
    if (downloading && progress.filesTotal > 0) {
        // The files fill the step's own part of the bar, so that the bar never runs back at the next step.
        const double part = progress.bytesTotal > 0 ? static_cast<double>(progress.bytesNow) / progress.bytesTotal : 0;
        // At step 10 with 3 of 8 files done and half of the fourth, done is 3.5 / 8 = 0.4375,
        // which gives 450 + 43 = 493. The cap at 1.0 holds the value at 550, the next step's
        // share, even if more bytes arrive than announced.
        const double done = std::min(1.0, (progress.filesDone + part) / progress.filesTotal);
        value = shown.share + static_cast<int>(done * kDownloadShare);
    }
    // The line and the bar are touched only when they differ from what was last shown, which
    // spares a redraw at every tick.
    if (file != m_progressFile) {
        m_progressFile = file;
        if (auto* text = dynamic_cast<CControlBaseFont*>(dialog->GetControl(L"Patch.file")))
            text->SetTitle(file);
    }
    if (value != m_progressValue) {
        m_progressValue = value;
        if (auto* bar = dynamic_cast<CDuiProgress*>(dialog->GetControl(L"Patch.progress"))) {
            CString text;
            text.Format(L"%d", value);
            bar->SetAttribute(L"value", text, FALSE);
            bar->UpdateControl(TRUE);
        }
    }
}

int CDuiHandlerPatch::Box(const CString& text, UINT type, int width, int height, const CString& textPos,
                          const CString& textVAlign) {
    if (hooks.messageBox)
        return hooks.messageBox(text, type, width, height, textPos, textVAlign);
    return DuiMessageBox(dialog, text, kCaption, type, width, height, textPos, textVAlign);
}

int CDuiHandlerPatch::AskFromTick(const CString& text, UINT type, int width, int height, const CString& textPos,
                                  const CString& textVAlign) {
    KillStepTimer();
    const int answer = Box(text, type, width, height, textPos, textVAlign);
    // Needed even when the update has failed: step 15 requires one more tick to start the end
    // timer.
    StartStepTimer();
    return answer;
}

void CDuiHandlerPatch::StartStepTimer() {
    if (dialog)
        m_stepTimerId = dialog->AddDuiTimer(timing.stepMs, kStepTimer, TRUE);
}

void CDuiHandlerPatch::KillStepTimer() {
    if (dialog && m_stepTimerId)
        dialog->KillDuiTimer(m_stepTimerId);
    m_stepTimerId = 0;
    // The arrival timer can drive the walk too, through TakeLateResult, so stopping the step timer
    // has to stop both.
    KillArrivalTimer();
}

void CDuiHandlerPatch::KillArrivalTimer() {
    if (dialog && m_arrivalTimerId)
        dialog->KillDuiTimer(m_arrivalTimerId);
    m_arrivalTimerId = 0;
}

void CDuiHandlerPatch::StartEndTimer() {
    if (dialog)
        m_endTimerId = dialog->AddDuiTimer(timing.endMs, kPatchEndTimer, TRUE);
}

void CDuiHandlerPatch::StopWorkers() {
    // Only the call that first raises the flag sets the deadline; repeating it in Detach does not
    // extend the wait.
    if (!m_cell->stop.exchange(true))
        m_stopDeadline = std::chrono::steady_clock::now() + kWorkerJoinBound;
}

void CDuiHandlerPatch::FinishClose() {
    // The dialog stays up, drawn and answering, while the stopped worker ends; the step timer polls for it.
    if (m_cell->Workers() > 0 && std::chrono::steady_clock::now() < m_stopDeadline) {
        // The close button has killed the step timer by now, so it is started again to bring
        // OnTimer back here.
        if (!m_stepTimerId)
            StartStepTimer();
        return;
    }
    // Reached when no worker is left or the deadline has passed; in the latter case the join in
    // Detach gives up almost at once.
    KillStepTimer();
    EndDialog(7);
}

void CDuiHandlerPatch::EndDialog(int result) {
    // Posted rather than acted on directly, so the timer or button handler that asked for the end
    // returns before the modal loop sees it.
    if (dialog)
        dialog->PostMessage(WM_DUI_MODAL_RESULT, static_cast<WPARAM>(result), 0);
}
