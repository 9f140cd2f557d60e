// Process-level checks of qalmora.exe with the recording stand-in engine: this Windows program
// starts the host, changes the registry, watches the window and reads the stand-in's log. It runs
// under wine here and would run on Windows as it is.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// ---------- helpers ----------
std::wstring ExeDir() {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring p(path);
    return p.substr(0, p.find_last_of(L"\\/"));
}
std::wstring HostExe() {
    return ExeDir() + L"\\qalmora.exe";
}

std::string Hex(const std::string& s) {
    static const char d[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out.empty() ? "-" : out;
}

std::wstring TempFile(const wchar_t* prefix) {
    wchar_t dir[MAX_PATH], file[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    GetTempFileNameW(dir, prefix, 0, file);
    return file;
}

std::string ReadAll(const std::wstring& path) {
    HANDLE f =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return {};
    std::string data;
    char buf[65536];
    DWORD n;
    while (ReadFile(f, buf, sizeof buf, &n, nullptr) && n > 0) data.append(buf, n);
    CloseHandle(f);
    return data;
}

struct Event {
    std::string name;
    std::map<std::string, std::string> kv;
    std::string operator[](const std::string& k) const {
        auto it = kv.find(k);
        return it == kv.end() ? "<none>" : it->second;
    }
};

struct HostRun {
    DWORD exit_code = 0xFFFFFFFF;
    bool timed_out = false;
    std::vector<Event> events;
    std::string out, err;

    int Index(const std::string& name, int from = 0) const {
        for (int i = from; i < (int)events.size(); i++)
            if (events[i].name == name) return i;
        return -1;
    }
    std::vector<Event> All(const std::string& name) const {
        std::vector<Event> r;
        for (auto& e : events)
            if (e.name == name) r.push_back(e);
        return r;
    }
    Event First(const std::string& name) const {
        int i = Index(name);
        return i < 0 ? Event{} : events[i];
    }
    std::string Names() const {
        std::string s;
        for (auto& e : events) s += e.name + " ";
        return s;
    }
};

std::vector<Event> ParseLog(const std::string& text) {
    std::vector<Event> events;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        Event e;
        words >> e.name;
        std::string w;
        while (words >> w) {
            auto eq = w.find('=');
            if (eq != std::string::npos) e.kv[w.substr(0, eq)] = w.substr(eq + 1);
        }
        if (!e.name.empty()) events.push_back(e);
    }
    return events;
}

struct Options {
    std::wstring arguments;  // appended after the quoted program path
    std::wstring program = HostExe();
    std::map<std::wstring, std::wstring> env;  // QALMORA_ENGINE_* and others
    DWORD flags = 0;                           // e.g. DETACHED_PROCESS
    bool as_debugger = false;                  // start under a minimal debug loop
    bool capture = true;                       // stdout/stderr to pipes
    DWORD timeout_ms = 15000;
    std::function<void(const PROCESS_INFORMATION&)> while_running;
};

std::vector<wchar_t> EnvironmentBlock(const std::map<std::wstring, std::wstring>& extra) {
    std::vector<wchar_t> block;
    wchar_t* current = GetEnvironmentStringsW();
    for (wchar_t* p = current; *p; p += wcslen(p) + 1) {
        std::wstring entry(p);
        std::wstring name = entry.substr(0, entry.find(L'=', 1));
        if (name.rfind(L"QALMORA_ENGINE_", 0) == 0 || name == L"WINEDLLOVERRIDES" || extra.count(name)) continue;
        block.insert(block.end(), entry.begin(), entry.end());
        block.push_back(0);
    }
    FreeEnvironmentStringsW(current);
    for (auto& [k, v] : extra) {
        if (v == L"<unset>") continue;
        std::wstring entry = k + L"=" + v;
        block.insert(block.end(), entry.begin(), entry.end());
        block.push_back(0);
    }
    block.push_back(0);
    return block;
}

std::string DrainPipe(HANDLE h) {
    std::string s;
    char buf[4096];
    DWORD avail = 0, n = 0;
    while (PeekNamedPipe(h, nullptr, 0, nullptr, &avail, nullptr) && avail > 0 &&
           ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0)
        s.append(buf, n);
    return s;
}

HostRun RunHost(Options o) {
    HostRun run;
    std::wstring log = TempFile(L"qlg");
    DeleteFileW(log.c_str());
    o.env[L"QALMORA_ENGINE_LOG"] = log;
    std::vector<wchar_t> env = EnvironmentBlock(o.env);
    std::wstring cmd = L"\"" + o.program + L"\"" + (o.arguments.empty() ? L"" : L" " + o.arguments);
    std::vector<wchar_t> cmdline(cmd.begin(), cmd.end());
    cmdline.push_back(0);

    STARTUPINFOW si{sizeof si};
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE out_r = nullptr, out_w = nullptr, err_r = nullptr, err_w = nullptr;
    if (o.capture) {
        CreatePipe(&out_r, &out_w, &sa, 1 << 16);
        CreatePipe(&err_r, &err_w, &sa, 1 << 16);
        SetHandleInformation(out_r, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(err_r, HANDLE_FLAG_INHERIT, 0);
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = nullptr;
        si.hStdOutput = out_w;
        si.hStdError = err_w;
    }
    PROCESS_INFORMATION pi{};
    DWORD flags = o.flags | CREATE_UNICODE_ENVIRONMENT | (o.as_debugger ? DEBUG_ONLY_THIS_PROCESS : 0);
    std::wstring dir = o.program.substr(0, o.program.find_last_of(L"\\/"));
    if (!CreateProcessW(o.program.c_str(), cmdline.data(), nullptr, nullptr, o.capture, flags, env.data(), dir.c_str(),
                        &si, &pi)) {
        ADD_FAILURE() << "CreateProcessW failed: " << GetLastError();
        return run;
    }
    if (o.capture) {
        CloseHandle(out_w);
        CloseHandle(err_w);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(o.timeout_ms);
    if (o.as_debugger) {
        DEBUG_EVENT ev;
        bool done = false;
        while (!done && std::chrono::steady_clock::now() < deadline) {
            if (!WaitForDebugEvent(&ev, 200)) continue;
            DWORD status = DBG_CONTINUE;
            switch (ev.dwDebugEventCode) {
                case CREATE_PROCESS_DEBUG_EVENT:
                    if (ev.u.CreateProcessInfo.hFile) CloseHandle(ev.u.CreateProcessInfo.hFile);
                    break;
                case LOAD_DLL_DEBUG_EVENT:
                    if (ev.u.LoadDll.hFile) CloseHandle(ev.u.LoadDll.hFile);
                    break;
                case EXCEPTION_DEBUG_EVENT:
                    if (ev.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT)
                        status = DBG_EXCEPTION_NOT_HANDLED;
                    break;
                case EXIT_PROCESS_DEBUG_EVENT:
                    done = true;
                    break;
            }
            ContinueDebugEvent(ev.dwProcessId, ev.dwThreadId, status);
        }
    }
    if (o.while_running) o.while_running(pi);
    while (WaitForSingleObject(pi.hProcess, 100) == WAIT_TIMEOUT) {
        if (o.capture) {
            run.out += DrainPipe(out_r);
            run.err += DrainPipe(err_r);
        }
        if (std::chrono::steady_clock::now() > deadline) {
            run.timed_out = true;
            TerminateProcess(pi.hProcess, 99);
            WaitForSingleObject(pi.hProcess, 5000);
            break;
        }
    }
    GetExitCodeProcess(pi.hProcess, &run.exit_code);
    if (o.capture) {
        run.out += DrainPipe(out_r);
        run.err += DrainPipe(err_r);
        CloseHandle(out_r);
        CloseHandle(err_r);
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    run.events = ParseLog(ReadAll(log));
    DeleteFileW(log.c_str());
    return run;
}

// Sets (or deletes) a registry value for the lifetime of the object, restoring it afterwards.
class ScopedRegValue {
public:
    ScopedRegValue(HKEY root, const wchar_t* key, const wchar_t* name) : _root(root), _key(key), _name(name) {
        DWORD size = sizeof _old;
        _had = RegGetValueW(_root, _key, _name, RRF_RT_ANY, &_oldType, _old, &size) == ERROR_SUCCESS;
        _oldSize = size;
    }
    void SetDword(DWORD v) { RegSetKeyValueW(_root, _key, _name, REG_DWORD, &v, sizeof v); }
    void SetString(const wchar_t* s) {
        RegSetKeyValueW(_root, _key, _name, REG_SZ, s, (DWORD)((wcslen(s) + 1) * sizeof(wchar_t)));
    }
    void Delete() { RegDeleteKeyValueW(_root, _key, _name); }
    ~ScopedRegValue() {
        if (_had)
            RegSetKeyValueW(_root, _key, _name, _oldType, _old, _oldSize);
        else
            Delete();
    }

private:
    HKEY _root;
    const wchar_t* _key;
    const wchar_t* _name;
    bool _had = false;
    DWORD _oldType = 0, _oldSize = 0;
    BYTE _old[256];
};

// The program and the libraries it links against at load time.
const wchar_t* const kProgramFiles[] = {L"qalmora.exe", L"qalmora_engine.dll", L"secure_storage_plugin.dll",
                                        L"webrtc_plugin.dll", L"url_launcher_plugin.dll"};

const wchar_t kPersonalize[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
const wchar_t kDesktop[] = L"Control Panel\\Desktop";

// ---------- start-up, frame and exit ----------

TEST(StartUp, CallsEngineInOrderShowsAfterFirstFrameAndExitsZero) {
    HostRun r = RunHost({.env = {{L"QALMORA_ENGINE_SCRIPT", L"report;close"}}});
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0u);

    // The start-up call order, as the engine saw it.
    const char* order[] = {"engine_dll_loaded",
                           "get_dpi",
                           "engine_create",
                           "view_controller_create",
                           "get_view",
                           "get_registrar",
                           "plugin_channel",
                           "set_next_frame_callback",
                           "force_redraw",
                           "frame",
                           "next_frame_callback_run",
                           "next_frame_callback_done",
                           "report",
                           "view_controller_destroy",
                           "engine_destroy"};
    int at = -1;
    for (const char* name : order) {
        int i = r.Index(name, at + 1);
        ASSERT_GT(i, at) << name << " missing or out of order in: " << r.Names();
        at = i;
    }
    // Each plugin fetches its registrar and registers with it before the next one starts.
    std::vector<std::string> registrations;
    for (auto& e : r.events) {
        if (e.name == "get_registrar") registrations.push_back("get " + e["name"]);
        if (e.name == "plugin_channel") registrations.push_back(e["registrar"] + " " + e["channel"]);
    }
    EXPECT_EQ(registrations,
              (std::vector<std::string>{"get FirebaseCorePlugin", "FirebaseCorePlugin qalmora.firebase_core",
                                        "get SecureStoragePlugin", "SecureStoragePlugin qalmora.secure_storage",
                                        "get WebRtcPlugin", "WebRtcPlugin qalmora.webrtc", "get UrlLauncherPlugin",
                                        "UrlLauncherPlugin qalmora.url_launcher"}));

    // Hidden until the first frame, shown normally by the callback.
    EXPECT_EQ(r.First("frame")["top_visible"], "0");
    EXPECT_EQ(r.First("next_frame_callback_run")["before_visible"], "0");
    EXPECT_EQ(r.First("next_frame_callback_done")["after_visible"], "1");
    EXPECT_EQ(r.First("next_frame_callback_done")["zoomed"], "0");

    // Engine project.
    Event p = r.First("engine_create");
    EXPECT_EQ(p["assets"], Hex("data\\compiled_assets"));
    EXPECT_EQ(p["icu"], Hex("data\\icudtl.dat"));
    EXPECT_EQ(p["app"], Hex("data\\app.so"));
    EXPECT_EQ(p["entry"], "-");
    EXPECT_EQ(p["argc"], "0");
    EXPECT_EQ(p["options"], "0,0,0");

    // Process set-up: COM single-threaded apartment, PerMonitorV2 from the manifest.
    Event proc = r.First("process");
    EXPECT_TRUE(proc["apartment"] == "0" || proc["apartment"] == "3") << proc["apartment"];  // STA / main STA
    EXPECT_EQ(proc["dpi_awareness"], "2");
    // The desktop SDK's core plugin entry is exported by the program itself.
    EXPECT_EQ(proc["host_exports_core"], "1");

    // Window as the engine sees it after the first frame.
    Event rep = r.First("report");
    EXPECT_EQ(rep["class"], "HOST_RUNNER_WIN32_WINDOW");
    EXPECT_EQ(rep["title"], "QALMORA");
    EXPECT_EQ(rep["overlapped"], "1");
    EXPECT_EQ(rep["class_icon"], "1");
    EXPECT_EQ(rep["parent_is_top"], "1");
    EXPECT_EQ(rep["focus_is_view"], "1");
    EXPECT_EQ(rep["child"], "0,0," + rep["client"]);
    // The controller was created with the client size.
    Event vc = r.First("view_controller_create");
    EXPECT_EQ(vc["width"] + "," + vc["height"], rep["client"]);
}

TEST(StartUp, WindowIsHiddenUntilFirstFrameSeenFromOutsideAndWmCloseExitsZero) {
    bool seen_hidden = false, seen_visible = false;
    RECT outside{};
    HostRun r = RunHost(
        {.env = {{L"QALMORA_ENGINE_FRAME_DELAY_MS", L"1500"}}, .while_running = [&](const PROCESS_INFORMATION& pi) {
             auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
             HWND found = nullptr;
             while (!seen_visible && std::chrono::steady_clock::now() < deadline) {
                 for (HWND w = FindWindowW(L"HOST_RUNNER_WIN32_WINDOW", L"QALMORA"); w && !found;
                      w = FindWindowExW(nullptr, w, L"HOST_RUNNER_WIN32_WINDOW", L"QALMORA")) {
                     DWORD pid = 0;
                     GetWindowThreadProcessId(w, &pid);
                     if (pid == pi.dwProcessId) found = w;
                 }
                 if (found) {
                     if (!IsWindowVisible(found))
                         seen_hidden = true;
                     else
                         seen_visible = true;
                 }
                 std::this_thread::sleep_for(std::chrono::milliseconds(20));
             }
             if (found) {
                 GetWindowRect(found, &outside);
                 PostMessageW(found, WM_CLOSE, 0, 0);
             }
         }});
    EXPECT_TRUE(seen_hidden);
    EXPECT_TRUE(seen_visible);
    EXPECT_EQ(outside.left, 10);
    EXPECT_EQ(outside.top, 10);
    EXPECT_EQ(outside.right - outside.left, 1280);
    EXPECT_EQ(outside.bottom - outside.top, 720);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0u);
    EXPECT_GE(r.Index("view_controller_destroy"), 0);
}

// ---------- DPI ----------

struct DpiCase {
    DWORD dpi;
    int x, y, w, h;
};

std::string Rect(const DpiCase& c) {
    return std::to_string(c.x) + "," + std::to_string(c.y) + "," + std::to_string(c.w) + "," + std::to_string(c.h);
}

TEST(Dpi, SystemDpiFromWineRegistryScalesOriginAndSize) {
    const DpiCase cases[] = {{96, 10, 10, 1280, 720}, {120, 12, 12, 1600, 900}, {144, 15, 15, 1920, 1080}};
    for (const DpiCase& c : cases) {
        ScopedRegValue logpixels(HKEY_CURRENT_USER, kDesktop, L"LogPixels");
        logpixels.SetDword(c.dpi);
        HostRun r = RunHost({.env = {{L"QALMORA_ENGINE_SCRIPT", L"report;close"}}});
        EXPECT_EQ(r.exit_code, 0u) << c.dpi;
        EXPECT_EQ(r.First("get_dpi")["monitor_dpi"], std::to_string(c.dpi));
        EXPECT_EQ(r.First("report")["window"], Rect(c)) << "at " << c.dpi << " DPI";
    }
}

TEST(Dpi, EngineReportedDpiIsTruncatedTowardZero) {
    const DpiCase cases[] = {{110, 11, 11, 1466, 825}, {168, 17, 17, 2240, 1260}, {72, 7, 7, 960, 540}};
    for (const DpiCase& c : cases) {
        HostRun r = RunHost(
            {.env = {{L"QALMORA_ENGINE_DPI", std::to_wstring(c.dpi)}, {L"QALMORA_ENGINE_SCRIPT", L"report;close"}}});
        EXPECT_EQ(r.exit_code, 0u) << c.dpi;
        EXPECT_EQ(r.First("report")["window"], Rect(c)) << "at " << c.dpi << " DPI";
    }
}

// ---------- title bar ----------

std::vector<std::string> DarkModeValues(const HostRun& r) {
    std::vector<std::string> v;
    for (auto& e : r.All("dwm_set_attribute")) {
        EXPECT_EQ(e["attr"], "20");
        EXPECT_EQ(e["size"], "4");
        v.push_back(e["value"]);
    }
    return v;
}

// Runs the host from a copy of bin\ that also holds the spy dwmapi.dll.
std::wstring SpyStage() {
    static std::wstring stage;
    if (!stage.empty()) return stage;
    stage = ExeDir() + L"\\..\\spy-stage";
    CreateDirectoryW(stage.c_str(), nullptr);
    for (const wchar_t* f : kProgramFiles)
        CopyFileW((ExeDir() + L"\\" + f).c_str(), (stage + L"\\" + f).c_str(), FALSE);
    CopyFileW((ExeDir() + L"\\..\\spy\\dwmapi.dll").c_str(), (stage + L"\\dwmapi.dll").c_str(), FALSE);
    return stage;
}

HostRun RunWithSpy(const std::wstring& script) {
    return RunHost({.program = SpyStage() + L"\\qalmora.exe",
                    .env = {{L"WINEDLLOVERRIDES", L"dwmapi=n,b"}, {L"QALMORA_ENGINE_SCRIPT", script}}});
}

TEST(TitleBar, FollowsAppsUseLightThemeAtStart) {
    struct Case {
        const char* name;
        std::function<void(ScopedRegValue&)> set;
        std::vector<std::string> values;
    };
    const Case cases[] = {
        {"dark (0)", [](ScopedRegValue& v) { v.SetDword(0); }, {"1"}},
        {"light (1)", [](ScopedRegValue& v) { v.SetDword(1); }, {"0"}},
        {"other non-zero (2)", [](ScopedRegValue& v) { v.SetDword(2); }, {"0"}},
        {"missing", [](ScopedRegValue& v) { v.Delete(); }, {}},
        {"wrong type REG_SZ", [](ScopedRegValue& v) { v.SetString(L"0"); }, {}},
    };
    for (const Case& c : cases) {
        ScopedRegValue value(HKEY_CURRENT_USER, kPersonalize, L"AppsUseLightTheme");
        c.set(value);
        HostRun r = RunWithSpy(L"close");
        EXPECT_EQ(r.exit_code, 0u) << c.name;
        EXPECT_EQ(DarkModeValues(r), c.values) << c.name;
        // When it is set, it is set before the engine starts (on the new, hidden window).
        if (!c.values.empty()) {
            EXPECT_LT(r.Index("dwm_set_attribute"), r.Index("engine_create")) << c.name;
        }
    }
}

TEST(TitleBar, ColourisationMessageReappliesTheCurrentSetting) {
    ScopedRegValue value(HKEY_CURRENT_USER, kPersonalize, L"AppsUseLightTheme");
    value.SetDword(1);
    HostRun r = RunWithSpy(L"light:0;light:1;light:del;close");
    EXPECT_EQ(r.exit_code, 0u);
    EXPECT_EQ(DarkModeValues(r), (std::vector<std::string>{"0", "1", "0"}));
}

// ---------- arguments ----------

std::vector<std::string> Args(const HostRun& r) {
    std::vector<std::string> v;
    for (auto& e : r.All("arg")) v.push_back(e["hex"]);
    return v;
}

TEST(Arguments, ReachEngineWithoutProgramNameInOrderAsUtf8) {
    struct Case {
        const char* name;
        std::wstring command_tail;
        std::vector<std::string> utf8;
    };
    const Case cases[] = {
        {"plain and quoted", L"one \"two words\" \"\" three", {"one", "two words", "", "three"}},
        {"non-ASCII",
         L"h\u00e9llo \u65e5\u672c\u8a9e \U0001F600",
         {"h\xc3\xa9llo", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", "\xf0\x9f\x98\x80"}},
        {"escaped quote and backslashes", L"a\\\"b C:\\dir\\ \"x\\\\\"", {"a\"b", "C:\\dir\\", "x\\"}},
        {"unpaired surrogates become empty", L"ok \xD800 x\xDC00y end", {"ok", "", "", "end"}},
    };
    for (const Case& c : cases) {
        HostRun r = RunHost({.arguments = c.command_tail, .env = {{L"QALMORA_ENGINE_SCRIPT", L"close"}}});
        EXPECT_EQ(r.exit_code, 0u) << c.name;
        std::vector<std::string> expected;
        for (auto& s : c.utf8) expected.push_back(Hex(s));
        EXPECT_EQ(Args(r), expected) << c.name;
        EXPECT_EQ(r.First("engine_create")["argc"], std::to_string(c.utf8.size())) << c.name;
    }
}

// ---------- console ----------

TEST(Console, OpensOneOnlyUnderADebuggerWithoutParentConsole) {
    // No console to attach to, no debugger: runs without a console.
    HostRun plain = RunHost({.env = {{L"QALMORA_ENGINE_SCRIPT", L"close"}}, .flags = DETACHED_PROCESS});
    EXPECT_EQ(plain.exit_code, 0u);
    EXPECT_EQ(plain.First("process")["console_window"], "0");
    EXPECT_EQ(plain.First("process")["debugger"], "0");
    EXPECT_EQ(plain.Index("resync_output"), -1);

    // No console, but a debugger: a new console, streams resynchronised.
    HostRun debugged =
        RunHost({.env = {{L"QALMORA_ENGINE_SCRIPT", L"close"}}, .flags = DETACHED_PROCESS, .as_debugger = true});
    EXPECT_EQ(debugged.exit_code, 0u);
    EXPECT_EQ(debugged.First("process")["debugger"], "1");
    EXPECT_EQ(debugged.First("process")["console_window"], "1");
    EXPECT_GE(debugged.Index("resync_output"), 0);
}

// Wine, unlike Windows, attaches a GUI child to its parent's console by itself
// and hands it the console's standard handles; DETACHED_PROCESS stops that, so
// only the host's own AttachConsole can attach it.
TEST(Console, AttachesToTheParentsConsole) {
    // Under Wine a test started from Linux has a console without a window (its
    // standard handles are the Linux ones). Give this test a real console; gtest's
    // own output stays on the C runtime's descriptors, which keep the old handles.
    HANDLE saved[3] = {GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE), GetStdHandle(STD_ERROR_HANDLE)};
    FreeConsole();
    ASSERT_TRUE(AllocConsole()) << GetLastError();
    DWORD before[64];
    DWORD count_before = GetConsoleProcessList(before, 64);
    DWORD during = 0;
    HostRun r = RunHost({.env = {{L"QALMORA_ENGINE_FRAME_DELAY_MS", L"500"}, {L"QALMORA_ENGINE_SCRIPT", L"close"}},
                         .flags = DETACHED_PROCESS,
                         .capture = false,
                         .while_running = [&](const PROCESS_INFORMATION& pi) {
                             // The most processes seen on this console while the host runs.
                             while (WaitForSingleObject(pi.hProcess, 20) == WAIT_TIMEOUT) {
                                 DWORD list[64];
                                 during = std::max(during, GetConsoleProcessList(list, 64));
                             }
                         }});
    FreeConsole();
    for (int i = 0; i < 3; i++)
        SetStdHandle(i == 0 ? STD_INPUT_HANDLE : i == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE, saved[i]);

    EXPECT_EQ(r.exit_code, 0u);
    EXPECT_EQ(r.First("process")["console_window"], "1");
    EXPECT_EQ(r.Index("resync_output"), -1);
    EXPECT_EQ(during, count_before + 1);  // the host is attached to this console
}

// ---------- failures ----------

TEST(Failure, EngineOrViewThatCannotBeCreatedGivesExitCodeOne) {
    struct Case {
        const wchar_t* fail;
        bool message;
    };
    for (const Case& c : {Case{L"engine", true}, Case{L"controller", true}, Case{L"view", false}}) {
        HostRun r = RunHost({.env = {{L"QALMORA_ENGINE_FAIL", c.fail}}});
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_code, 1u);
        EXPECT_EQ(r.err.find("Failed to create view controller.") != std::string::npos, c.message)
            << "stderr: " << r.err;
        EXPECT_EQ(r.Index("frame"), -1);
        EXPECT_EQ(r.Index("get_registrar"), -1);
        EXPECT_EQ(r.Index("set_next_frame_callback"), -1);
    }
}

TEST(Failure, MissingLoadTimeLibraryRefusesToStart) {
    for (const wchar_t* missing : kProgramFiles) {
        if (wcscmp(missing, L"qalmora.exe") == 0) continue;
        std::wstring stage = ExeDir() + L"\\..\\missing-stage";
        CreateDirectoryW(stage.c_str(), nullptr);
        for (const wchar_t* f : kProgramFiles) {
            DeleteFileW((stage + L"\\" + f).c_str());
            if (wcscmp(f, missing) != 0) CopyFileW((ExeDir() + L"\\" + f).c_str(), (stage + L"\\" + f).c_str(), FALSE);
        }
        HostRun r = RunHost({.program = stage + L"\\qalmora.exe", .env = {{L"QALMORA_ENGINE_SCRIPT", L"close"}}});
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_code, 0xC0000135u)
            << "STATUS_DLL_NOT_FOUND expected without " << std::string(missing, missing + wcslen(missing));
        EXPECT_EQ(r.Index("engine_create"), -1);
    }
}

// ---------- window messages ----------

TEST(Messages, SizeDpiChangeActivationAndFontChangeAreFollowed) {
    HostRun r = RunHost({.env = {{L"QALMORA_ENGINE_SCRIPT",
                                  L"resize:900:500;report;dpichanged:144:50:60:1000:700;report;unfocus;report;"
                                  L"activate;report;fontchange;close"}}});
    EXPECT_EQ(r.exit_code, 0u);
    auto reports = r.All("report");
    ASSERT_EQ(reports.size(), 4u) << r.Names();
    EXPECT_EQ(reports[0]["window"], "10,10,900,500");
    EXPECT_EQ(reports[0]["child"], "0,0," + reports[0]["client"]);
    EXPECT_EQ(reports[1]["window"], "50,60,1000,700");  // suggested rectangle taken
    EXPECT_EQ(reports[1]["child"], "0,0," + reports[1]["client"]);
    EXPECT_EQ(reports[2]["focus_is_view"], "0");
    EXPECT_EQ(reports[3]["focus_is_view"], "1");  // activation gives the view the focus
    int font = r.Index("forward");
    while (font >= 0 && r.events[font]["msg"] != "0x001d") font = r.Index("forward", font + 1);
    ASSERT_GE(font, 0);
    EXPECT_EQ(r.Index("reload_fonts", font), font + 1);  // forwarded first, then fonts reloaded
}

TEST(Messages, MessageTheEngineHandlesGoesNoFurther) {
    HostRun r =
        RunHost({.env = {{L"QALMORA_ENGINE_HANDLE", L"0x001D"}, {L"QALMORA_ENGINE_SCRIPT", L"fontchange;close"}}});
    EXPECT_EQ(r.exit_code, 0u);
    EXPECT_GE(r.Index("forward_handled"), 0);
    EXPECT_EQ(r.Index("reload_fonts"), -1);
}

// ---------- resources of the program file ----------

TEST(Resources, IconVersionBlockAndManifest) {
    HMODULE m = LoadLibraryExW(HostExe().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(m, nullptr);
#pragma pack(push, 2)
    struct GroupEntry {
        BYTE w, h, colors, reserved;
        WORD planes, bits;
        DWORD bytes;
        WORD id;
    };
    struct GroupDir {
        WORD reserved, type, count;
        GroupEntry entries[1];
    };
#pragma pack(pop)
    HRSRC group = FindResourceW(m, MAKEINTRESOURCEW(101), RT_GROUP_ICON);
    ASSERT_NE(group, nullptr);
    auto* dir = static_cast<const GroupDir*>(LockResource(LoadResource(m, group)));
    ASSERT_EQ(dir->count, 1);
    EXPECT_EQ(dir->entries[0].w, 0);  // 0 = 256
    EXPECT_EQ(dir->entries[0].h, 0);
    EXPECT_EQ(dir->entries[0].bits, 32);
    HRSRC icon = FindResourceW(m, MAKEINTRESOURCEW(dir->entries[0].id), RT_ICON);
    ASSERT_NE(icon, nullptr);
    auto* png = static_cast<const unsigned char*>(LockResource(LoadResource(m, icon)));
    EXPECT_EQ(std::string((const char*)png, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(png[16 + 2] * 256 + png[16 + 3], 256);  // IHDR width
    EXPECT_EQ(png[20 + 2] * 256 + png[20 + 3], 256);  // IHDR height
    EXPECT_EQ(png[25], 6);                            // RGBA, 8 bits a channel

    HRSRC man = FindResourceW(m, MAKEINTRESOURCEW(1), RT_MANIFEST);
    ASSERT_NE(man, nullptr);
    std::string manifest((const char*)LockResource(LoadResource(m, man)), SizeofResource(m, man));
    for (const char* s :
         {"PerMonitorV2", "level=\"asInvoker\"", "uiAccess=\"false\"", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"})
        EXPECT_NE(manifest.find(s), std::string::npos) << s;
    FreeLibrary(m);

    DWORD ignored;
    DWORD size = GetFileVersionInfoSizeW(HostExe().c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<BYTE> data(size);
    ASSERT_TRUE(GetFileVersionInfoW(HostExe().c_str(), 0, size, data.data()));
    VS_FIXEDFILEINFO* fixed;
    UINT len;
    ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", (void**)&fixed, &len));
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00000001u);  // 0.1
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00000000u);  // .0.0
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00000001u);
    const std::pair<const wchar_t*, const wchar_t*> strings[] = {
        {L"CompanyName", L"com.qalmora"}, {L"FileDescription", L"QALMORA"},      {L"ProductName", L"QALMORA"},
        {L"InternalName", L"qalmora"},    {L"OriginalFilename", L"qalmora.exe"}, {L"FileVersion", L"0.1.0"},
        {L"ProductVersion", L"0.1.0"}};
    for (auto& [name, expected] : strings) {
        wchar_t* value;
        std::wstring key = std::wstring(L"\\StringFileInfo\\040904e4\\") + name;
        ASSERT_TRUE(VerQueryValueW(data.data(), key.c_str(), (void**)&value, &len)) << (void*)name;
        EXPECT_STREQ(value, expected);
    }
}

}  // namespace
