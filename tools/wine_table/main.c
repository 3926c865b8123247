/* A stand-in for a poker client's table as it runs under Wine on Linux: a
 * Win32 top-level window titled as a table, its client area 1000 x 700, a
 * pot drawn with GDI where the built-in layout reads the pot, and a
 * one-line EDIT control holding "999" at the layout's bet-input point.
 * Built twice: the plain user32 EDIT (no manifest) and, with
 * WINE_TABLE_COMMON_CONTROLS, the EDIT of common controls 6 (a manifest in
 * resource 1 of type 24 and InitCommonControlsEx).
 *
 * Arguments: --box-file PATH  the EDIT's text is written there (UTF-8, no
 *                             newline) at the start and on every change; a
 *                             path starting with '/' is taken on drive Z:
 *            --title T        the window's title
 *            --x X --y Y      where the client area's top left goes
 *            --pot TEXT       the pot's text ("$25"; empty: none)
 *            --menu 1         a menu bar (a lone Alt opens it)
 * Standard output: "ready hwnd=<handle>" once the window shows, and
 * "text <box text>" on every change of the EDIT.
 * Standard input, one command a line, each answered "ok <command>" on
 * standard output:
 *   reset      the EDIT back to "999", its menu closed, the focus on the
 *              window itself (so a click in the EDIT focuses it anew)
 *   pot TEXT   the pot's new text
 *   quit */

#define WIN32_LEAN_AND_MEAN
#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif
#include <windows.h>
#include <shellapi.h>
#ifdef WINE_TABLE_COMMON_CONTROLS
#include <commctrl.h>
#endif

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define WM_APP_COMMAND (WM_APP + 1)
#define EDIT_ID 100

/* The built-in layout's points, as fractions of the table's size. */
static const double kBetInputX = 0.9294587400177462, kBetInputY = 0.912263099219621;
static const double kPotX = 0.5117125110913932, kPotY = 0.37572702067610747;

static HWND g_window, g_edit;
static HFONT g_pot_font, g_edit_font;
static wchar_t g_box_file[1024];
static wchar_t g_pot[64] = L"";
static HANDLE g_out;

static void say(const char* line) {
    DWORD n;
    char buf[1200];
    int len = snprintf(buf, sizeof buf, "%s\n", line);
    if (len > 0) WriteFile(g_out, buf, (DWORD)len, &n, NULL);
}

static void write_box_file(void) {
    wchar_t text[256];
    int n = GetWindowTextW(g_edit, text, 256);
    char utf8[1024];
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text, n, utf8, sizeof utf8 - 1, NULL, NULL);
    utf8[bytes] = 0;
    char line[1100];
    snprintf(line, sizeof line, "text %s", utf8);
    say(line);
    if (!g_box_file[0]) return;
    /* Written aside and moved over, so a reader never sees half a text. */
    wchar_t aside[1100];
    _snwprintf(aside, 1100, L"%ls.new", g_box_file);
    HANDLE f = CreateFileW(aside, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (f == INVALID_HANDLE_VALUE) return;
    DWORD written;
    WriteFile(f, utf8, (DWORD)bytes, &written, NULL);
    CloseHandle(f);
    MoveFileExW(aside, g_box_file, MOVEFILE_REPLACE_EXISTING);
}

static void paint(HWND w) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(w, &ps);
    RECT r;
    GetClientRect(w, &r);
    HBRUSH felt = CreateSolidBrush(RGB(0x1f, 0x51, 0x30));
    FillRect(dc, &r, felt);
    DeleteObject(felt);
    if (g_pot[0]) {
        /* As the fake table draws it: white bold text at the pot area's top
         * left, a small inset off its edges. */
        HGDIOBJ old = SelectObject(dc, g_pot_font);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(255, 255, 255));
        TextOutW(dc, (int)((kPotX + 0.005) * 1000), (int)((kPotY + 0.01) * 700), g_pot, (int)wcslen(g_pot));
        SelectObject(dc, old);
    }
    EndPaint(w, &ps);
}

static LRESULT CALLBACK window_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_PAINT: paint(w); return 0;
    case WM_COMMAND:
        if (LOWORD(wp) == EDIT_ID && HIWORD(wp) == EN_CHANGE) write_box_file();
        return 0;
    case WM_APP_COMMAND: {
        char* line = (char*)lp;
        if (strcmp(line, "reset") == 0) {
            EndMenu();
            SetWindowTextW(g_edit, L"999");
            SendMessageW(g_edit, EM_SETSEL, 3, 3);
            SetFocus(w);
        } else if (strncmp(line, "pot ", 4) == 0) {
            MultiByteToWideChar(CP_UTF8, 0, line + 4, -1, g_pot, 64);
            InvalidateRect(w, NULL, TRUE);
            UpdateWindow(w);
        } else if (strcmp(line, "quit") == 0) {
            DestroyWindow(w);
        }
        char reply[300];
        snprintf(reply, sizeof reply, "ok %s", line);
        say(reply);
        free(line);
        return 0;
    }
    case WM_DESTROY: PostQuitMessage(0); return 0;
    }
    return DefWindowProcW(w, msg, wp, lp);
}

/* Standard input is read on a thread of its own; each line goes to the
 * window's thread, which owns the controls. */
static DWORD WINAPI read_commands(LPVOID unused) {
    (void)unused;
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    char line[300];
    int len = 0;
    for (;;) {
        char c;
        DWORD n = 0;
        if (!ReadFile(in, &c, 1, &n, NULL) || n == 0) break;
        if (c == '\r') continue;
        if (c != '\n') {
            if (len < (int)sizeof line - 1) line[len++] = c;
            continue;
        }
        line[len] = 0;
        len = 0;
        PostMessageW(g_window, WM_APP_COMMAND, 0, (LPARAM)_strdup(line));
    }
    /* The test is gone: so is the table. */
    PostMessageW(g_window, WM_APP_COMMAND, 0, (LPARAM)_strdup("quit"));
    return 0;
}

int WINAPI WinMain(HINSTANCE inst, HINSTANCE prev, LPSTR cmd, int show) {
    (void)prev;
    (void)cmd;
    (void)show;
    g_out = GetStdHandle(STD_OUTPUT_HANDLE);
    const wchar_t* title = L"NLH 0.05/0.10 Wine Table";
    int x = 100, y = 50, menu = 0;
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    for (int i = 1; i + 1 < argc; i += 2) {
        if (wcscmp(argv[i], L"--box-file") == 0) {
            if (argv[i + 1][0] == L'/')
                _snwprintf(g_box_file, 1024, L"Z:%ls", argv[i + 1]);
            else
                _snwprintf(g_box_file, 1024, L"%ls", argv[i + 1]);
        } else if (wcscmp(argv[i], L"--title") == 0) {
            title = argv[i + 1];
        } else if (wcscmp(argv[i], L"--x") == 0) {
            x = _wtoi(argv[i + 1]);
        } else if (wcscmp(argv[i], L"--y") == 0) {
            y = _wtoi(argv[i + 1]);
        } else if (wcscmp(argv[i], L"--pot") == 0) {
            _snwprintf(g_pot, 64, L"%ls", argv[i + 1]);
        } else if (wcscmp(argv[i], L"--menu") == 0) {
            menu = _wtoi(argv[i + 1]);
        }
    }
#ifdef WINE_TABLE_COMMON_CONTROLS
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&icc);
#endif
    WNDCLASSW wc = {0};
    wc.lpfnWndProc = window_proc;
    wc.hInstance = inst;
    wc.hCursor = LoadCursor(NULL, IDC_ARROW);
    wc.lpszClassName = L"WineTable";
    RegisterClassW(&wc);

    HMENU bar = NULL;
    if (menu) {
        bar = CreateMenu();
        HMENU table = CreatePopupMenu();
        AppendMenuW(table, MF_STRING, 1, L"&Leave table");
        AppendMenuW(bar, MF_POPUP, (UINT_PTR)table, L"&Table");
        HMENU view = CreatePopupMenu();
        AppendMenuW(view, MF_STRING, 2, L"&Lobby");
        AppendMenuW(bar, MF_POPUP, (UINT_PTR)view, L"&View");
    }
    const DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    RECT r = {0, 0, 1000, 700};
    AdjustWindowRect(&r, style, bar != NULL);
    g_window = CreateWindowExW(0, L"WineTable", title, style, x + r.left, y + r.top, r.right - r.left,
                               r.bottom - r.top, NULL, bar, inst, NULL);

    g_pot_font = CreateFontW(-30, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH, L"DejaVu Sans");
    g_edit_font = CreateFontW(-18, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                              CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH, L"DejaVu Sans");
    /* A narrow box: its centre, where the bet clicks, lies inside "999". */
    const int bw = 60, bh = 28;
    const int cx = (int)(kBetInputX * 1000), cy = (int)(kBetInputY * 700);
    g_edit = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"999", WS_CHILD | WS_VISIBLE | ES_LEFT | ES_AUTOHSCROLL,
                             cx - bw / 2, cy - bh / 2, bw, bh, g_window, (HMENU)(INT_PTR)EDIT_ID, inst, NULL);
    SendMessageW(g_edit, WM_SETFONT, (WPARAM)g_edit_font, TRUE);
    write_box_file();

    ShowWindow(g_window, SW_SHOWNORMAL);
    UpdateWindow(g_window);
    char ready[64];
    snprintf(ready, sizeof ready, "ready hwnd=%llu", (unsigned long long)(UINT_PTR)g_window);
    say(ready);
    CreateThread(NULL, 0, read_commands, NULL, 0, NULL);

    MSG m;
    while (GetMessageW(&m, NULL, 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    return 0;
}
