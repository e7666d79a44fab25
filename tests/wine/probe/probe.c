/*
 * probe.exe: reads the windows of another program in the same Wine prefix, for the
 * Wine tests of Tolvane.exe. Its answers go to standard output as UTF-8 lines.
 *
 *   probe wait TITLE SECONDS   exit 0 once a visible top-level window titled TITLE
 *                              exists, 1 if none came within SECONDS
 *   probe gone TITLE SECONDS   exit 0 once no window titled TITLE is left, 1 if one
 *                              still is after SECONDS
 *   probe tabs TITLE           the labels of the window's tab control, one a line,
 *                              then "selected: LABEL"
 *   probe texts TITLE          the class and text of every child window that has text
 *   probe tab TITLE LABEL      select the tab LABEL as a click on it does
 *   probe click TITLE LABEL    click the button (or check or radio box) LABEL
 *   probe checked TITLE LABEL  exit 0 when the check or radio box LABEL is on, 1 when
 *                              it is off
 *   probe gettext TITLE LABEL  the text of the field that follows the label LABEL
 *   probe settext TITLE LABEL TEXT
 *                              replace that field's text (the program is told, as
 *                              when the user types)
 *   probe focus TITLE          bring the window to the foreground
 *   probe selected TITLE LABEL the index of the selected item of the shown drop-down
 *                              list that follows the label LABEL
 *   probe listpoints TITLE LABEL INDEX
 *                              two lines "X Y" in screen coordinates: the arrow that
 *                              opens that list, and its item INDEX once it is open
 *
 * The tab labels live in the other process: they are read through a buffer allocated
 * there, the way any outside tool reads another program's common controls.
 */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <commctrl.h>
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void putUtf8(const WCHAR* text)
{
    char out[2048];
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, out, sizeof(out), NULL, NULL);
    if (n <= 0)
        out[0] = '\0';
    fputs(out, stdout);
}

static HWND findVisible(const char* title)
{
    HWND w = FindWindowA(NULL, title);
    while (w && !IsWindowVisible(w))
        w = FindWindowExA(NULL, w, NULL, title);
    return w;
}

struct childSearch {
    const char* cls;
    HWND found;
};

static BOOL CALLBACK findClass(HWND w, LPARAM p)
{
    struct childSearch* s = (struct childSearch*)p;
    char cls[64];
    if (GetClassNameA(w, cls, sizeof(cls)) && strstr(cls, s->cls) != NULL) {
        s->found = w;
        return FALSE;
    }
    return TRUE;
}

static BOOL CALLBACK printText(HWND w, LPARAM p)
{
    (void)p;
    WCHAR text[1024];
    char cls[64];
    if (!IsWindowVisible(w) || !GetWindowTextW(w, text, sizeof(text) / sizeof(text[0])))
        return TRUE;
    if (!GetClassNameA(w, cls, sizeof(cls)))
        strcpy(cls, "?");
    printf("%s: ", cls);
    putUtf8(text);
    putchar('\n');
    return TRUE;
}

static int waitFor(const char* title, double seconds, BOOL present)
{
    DWORD until = GetTickCount() + (DWORD)(seconds * 1000);
    for (;;) {
        BOOL there = findVisible(title) != NULL;
        if (there == present)
            return 0;
        if ((LONG)(GetTickCount() - until) >= 0)
            return 1;
        Sleep(100);
    }
}

/* The tab control of a window and the labels of its tabs, read in its own process. */
enum { MAX_TABS = 16, LABEL_CAP = 256 };
struct tabInfo {
    HWND tab;
    int count;
    int selected;
    WCHAR labels[MAX_TABS][LABEL_CAP];
    RECT rects[MAX_TABS];
};

static int readTabs(HWND dialog, struct tabInfo* info)
{
    /* wx registers the tab control's class again as "_wx_SysTabCtl32" */
    struct childSearch s = {"SysTabC", NULL};
    EnumChildWindows(dialog, findClass, (LPARAM)&s);
    if (!s.found) {
        fprintf(stderr, "probe: no tab control\n");
        return 1;
    }
    memset(info, 0, sizeof(*info));
    info->tab = s.found;
    DWORD pid = 0;
    GetWindowThreadProcessId(info->tab, &pid);
    HANDLE proc = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    if (!proc) {
        fprintf(stderr, "probe: can't open process %lu (%lu)\n", pid, GetLastError());
        return 1;
    }
    SIZE_T size = sizeof(TCITEMW) + sizeof(RECT) + LABEL_CAP * sizeof(WCHAR);
    BYTE* remote = VirtualAllocEx(proc, NULL, size, MEM_COMMIT, PAGE_READWRITE);
    if (!remote) {
        fprintf(stderr, "probe: no memory in process %lu (%lu)\n", pid, GetLastError());
        CloseHandle(proc);
        return 1;
    }
    BYTE* remoteRect = remote + sizeof(TCITEMW);
    BYTE* remoteText = remoteRect + sizeof(RECT);
    int rc = 0;
    info->count = (int)SendMessageW(info->tab, TCM_GETITEMCOUNT, 0, 0);
    if (info->count > MAX_TABS)
        info->count = MAX_TABS;
    info->selected = (int)SendMessageW(info->tab, TCM_GETCURSEL, 0, 0);
    for (int i = 0; i < info->count && rc == 0; ++i) {
        TCITEMW item;
        memset(&item, 0, sizeof(item));
        item.mask = TCIF_TEXT;
        item.pszText = (WCHAR*)remoteText;
        item.cchTextMax = LABEL_CAP;
        SIZE_T done = 0;
        if (!WriteProcessMemory(proc, remote, &item, sizeof(item), &done) ||
            !SendMessageW(info->tab, TCM_GETITEMW, (WPARAM)i, (LPARAM)remote) ||
            !ReadProcessMemory(proc, remoteText, info->labels[i], sizeof(info->labels[i]), &done) ||
            !SendMessageW(info->tab, TCM_GETITEMRECT, (WPARAM)i, (LPARAM)remoteRect) ||
            !ReadProcessMemory(proc, remoteRect, &info->rects[i], sizeof(RECT), &done)) {
            fprintf(stderr, "probe: can't read tab %d\n", i);
            rc = 1;
        }
        info->labels[i][LABEL_CAP - 1] = 0;
    }
    VirtualFreeEx(proc, remote, 0, MEM_RELEASE);
    CloseHandle(proc);
    return rc;
}

static int tabs(HWND dialog)
{
    struct tabInfo info;
    if (readTabs(dialog, &info))
        return 1;
    for (int i = 0; i < info.count; ++i) {
        putUtf8(info.labels[i]);
        putchar('\n');
    }
    printf("selected: ");
    if (info.selected >= 0 && info.selected < info.count)
        putUtf8(info.labels[info.selected]);
    else
        printf("(none)");
    putchar('\n');
    return 0;
}

static void toWide(const char* utf8, WCHAR* out, int cap)
{
    if (!MultiByteToWideChar(CP_UTF8, 0, utf8, -1, out, cap))
        out[0] = 0;
}

/* Selects a tab the way a click on it does: the control tells its parent. */
static int selectTab(HWND dialog, const char* label)
{
    struct tabInfo info;
    WCHAR want[LABEL_CAP];
    if (readTabs(dialog, &info))
        return 1;
    toWide(label, want, LABEL_CAP);
    for (int i = 0; i < info.count; ++i) {
        if (wcscmp(info.labels[i], want) != 0)
            continue;
        LPARAM at = MAKELPARAM((info.rects[i].left + info.rects[i].right) / 2,
                               (info.rects[i].top + info.rects[i].bottom) / 2);
        PostMessageW(info.tab, WM_LBUTTONDOWN, MK_LBUTTON, at);
        PostMessageW(info.tab, WM_LBUTTONUP, 0, at);
        return 0;
    }
    fprintf(stderr, "probe: no tab \"%s\"\n", label);
    return 1;
}

/* A child window of a class whose name holds `cls` ("Button", "Static") and whose text
   is exactly `text`. */
struct windowSearch {
    const char* cls;
    WCHAR text[LABEL_CAP];
    HWND found;
};

static BOOL CALLBACK findWindowByText(HWND w, LPARAM p)
{
    struct windowSearch* s = (struct windowSearch*)p;
    WCHAR text[LABEL_CAP];
    char cls[64];
    if (GetClassNameA(w, cls, sizeof(cls)) && strstr(cls, s->cls) != NULL &&
        GetWindowTextW(w, text, LABEL_CAP) && wcscmp(text, s->text) == 0) {
        s->found = w;
        return FALSE;
    }
    return TRUE;
}

/* The shown label `text` (class "Static"): two pages have a "Send notification on:",
   and only the selected page's windows are shown. */
static BOOL CALLBACK findShownLabel(HWND w, LPARAM p)
{
    return !IsWindowVisible(w) || findWindowByText(w, p);
}

/* The window made right after the label `label` ("Static"), whose class name holds
   `cls`; `shownOnly` takes only a label that is shown. `what` names it in the error. */
static HWND windowAfter(HWND dialog, const char* label, const char* cls, BOOL shownOnly, const char* what)
{
    struct windowSearch s;
    s.cls = "Static";
    toWide(label, s.text, LABEL_CAP);
    s.found = NULL;
    EnumChildWindows(dialog, shownOnly ? findShownLabel : findWindowByText, (LPARAM)&s);
    HWND next = s.found ? GetWindow(s.found, GW_HWNDNEXT) : NULL;
    char name[64];
    if (!next || !GetClassNameA(next, name, sizeof(name)) || !strstr(name, cls)) {
        fprintf(stderr, "probe: no %s after \"%s\"\n", what, label);
        return NULL;
    }
    return next;
}

/* The text field that follows the label `label` (the field made right after it). */
static HWND fieldAfter(HWND dialog, const char* label)
{
    return windowAfter(dialog, label, "Edit", FALSE, "text field");
}

/* The drop-down list made right after the shown label `label`. */
static HWND listAfter(HWND dialog, const char* label)
{
    return windowAfter(dialog, label, "ComboBox", TRUE, "drop-down list");
}

/* The button (push, check or radio) of the window whose label is `label`, on any page. */
static HWND control(HWND dialog, const char* label)
{
    struct windowSearch s;
    s.cls = "Button";
    toWide(label, s.text, LABEL_CAP);
    s.found = NULL;
    EnumChildWindows(dialog, findWindowByText, (LPARAM)&s);
    if (!s.found)
        fprintf(stderr, "probe: no control \"%s\"\n", label);
    return s.found;
}

int main(int argc, char** argv)
{
    _setmode(_fileno(stdout), _O_BINARY);
    if (argc < 3) {
        fprintf(stderr, "usage: probe wait|gone|tabs|texts|tab|click|checked|gettext|settext|focus|selected|listpoints TITLE [ARG...]\n");
        return 2;
    }
    const char* cmd = argv[1];
    const char* title = argv[2];
    double seconds = argc > 3 ? atof(argv[3]) : 0;   /* wait, gone */
    if (strcmp(cmd, "wait") == 0)
        return waitFor(title, seconds, TRUE);
    if (strcmp(cmd, "gone") == 0)
        return waitFor(title, seconds, FALSE);

    HWND w = findVisible(title);
    if (!w) {
        fprintf(stderr, "probe: no window \"%s\"\n", title);
        return 1;
    }
    if (strcmp(cmd, "tabs") == 0)
        return tabs(w);
    if (strcmp(cmd, "texts") == 0) {
        EnumChildWindows(w, printText, 0);
        return 0;
    }
    if (strcmp(cmd, "tab") == 0 && argc > 3)
        return selectTab(w, argv[3]);
    if (strcmp(cmd, "click") == 0 && argc > 3) {
        /* posted, as a click is: the program may answer it with a modal box */
        HWND c = control(w, argv[3]);
        return c && PostMessageW(c, BM_CLICK, 0, 0) ? 0 : 1;
    }
    if (strcmp(cmd, "checked") == 0 && argc > 3) {
        HWND c = control(w, argv[3]);
        if (!c)
            return 2;
        return SendMessageW(c, BM_GETCHECK, 0, 0) == BST_CHECKED ? 0 : 1;
    }
    if (strcmp(cmd, "gettext") == 0 && argc > 3) {
        HWND f = fieldAfter(w, argv[3]);
        if (!f)
            return 1;
        WCHAR text[1024];
        text[0] = 0;
        SendMessageW(f, WM_GETTEXT, sizeof(text) / sizeof(text[0]), (LPARAM)text);
        putUtf8(text);
        putchar('\n');
        return 0;
    }
    if (strcmp(cmd, "settext") == 0 && argc > 4) {
        /* as typing does, the field tells the program that its text changed */
        HWND f = fieldAfter(w, argv[3]);
        if (!f)
            return 1;
        WCHAR text[1024];
        toWide(argv[4], text, sizeof(text) / sizeof(text[0]));
        return SendMessageW(f, WM_SETTEXT, 0, (LPARAM)text) ? 0 : 1;
    }
    if (strcmp(cmd, "selected") == 0 && argc > 3) {
        HWND list = listAfter(w, argv[3]);
        if (!list)
            return 1;
        printf("%d\n", (int)SendMessageW(list, CB_GETCURSEL, 0, 0));
        return 0;
    }
    if (strcmp(cmd, "listpoints") == 0 && argc > 4) {
        /* The open list lies right below the box, its items one item height apart. */
        HWND list = listAfter(w, argv[3]);
        RECT r;
        if (!list || !GetWindowRect(list, &r))
            return 1;
        int height = (int)SendMessageW(list, CB_GETITEMHEIGHT, 0, 0);
        if (height <= 0)
            return 1;
        printf("%ld %ld\n", r.right - 8, (r.top + r.bottom) / 2);
        printf("%ld %ld\n", r.left + 12, r.bottom + 1 + height * atoi(argv[4]) + height / 2);
        return 0;
    }
    if (strcmp(cmd, "focus") == 0)
        return SetForegroundWindow(w) ? 0 : 1;
    fprintf(stderr, "probe: unknown command %s\n", cmd);
    return 2;
}
