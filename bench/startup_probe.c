// Measures one start of a windowed program on the X display: the time until
// its window is mapped, the time until the window's content is first painted
// (its inner area is no longer one flat colour), and the proportional set
// size (PSS) of the program and every process it started (the WebKit
// helpers) 10 s after the start, also broken down by process (the program,
// WebKit's web and network processes, any other) and by what the PSS is
// (anonymous memory: the heaps, the script heap among them; libraries;
// fonts; buffers shared between processes; other files). Prints one line:
//   {"mapMs": N, "paintMs": N, "pssKb": N, "programAnonKb": N, ...}
// then ends the program (SIGTERM, then SIGKILL) and its helpers.
//
// startup-probe PROGRAM [ARGS...]
#define _GNU_SOURCE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static double now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

static void pause_ms(int ms) {
  struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&ts, NULL);
}

// The window may go away between two requests; such errors are expected.
static int ignore_errors(Display* display, XErrorEvent* event) {
  (void)display;
  (void)event;
  return 0;
}

static long window_pid(Display* display, Window window, Atom pid_atom) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = NULL;
  long pid = -1;
  if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                         &data) == Success &&
      data && count == 1 && format == 32) {
    pid = (long)*(unsigned long*)data;
  }
  if (data) XFree(data);
  return pid;
}

// A viewable top-level window of at least 200 x 200 owned by `pid`.
static Window find_window(Display* display, Window parent, Atom pid_atom, long pid) {
  Window root, up, *children = NULL;
  unsigned int count = 0;
  if (!XQueryTree(display, parent, &root, &up, &children, &count)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < count && !found; i++) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, children[i], &attributes)) continue;
    if (attributes.map_state == IsViewable && attributes.width >= 200 && attributes.height >= 200 &&
        window_pid(display, children[i], pid_atom) == pid) {
      found = children[i];
    } else {
      found = find_window(display, children[i], pid_atom, pid);
    }
  }
  if (children) XFree(children);
  return found;
}

// Whether the window's inner area (a margin of 16 pixels left out, where a
// frame may be drawn) holds more than one colour.
static int painted(Display* display, Window window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) return 0;
  int margin = 16;
  int width = attributes.width - 2 * margin, height = attributes.height - 2 * margin;
  if (width <= 0 || height <= 0) return 0;
  XImage* image = XGetImage(display, window, margin, margin, width, height, AllPlanes, ZPixmap);
  if (!image) return 0;
  int varied = 0;
  unsigned long first = XGetPixel(image, 0, 0);
  for (int y = 0; y < height && !varied; y += 2) {
    for (int x = 0; x < width; x += 2) {
      if (XGetPixel(image, x, y) != first) {
        varied = 1;
        break;
      }
    }
  }
  XDestroyImage(image);
  return varied;
}

static long parent_of(long pid) {
  char path[64], text[512];
  snprintf(path, sizeof path, "/proc/%ld/stat", pid);
  FILE* file = fopen(path, "r");
  if (!file) return -1;
  size_t length = fread(text, 1, sizeof text - 1, file);
  fclose(file);
  text[length] = 0;
  char* close = strrchr(text, ')');
  long parent = -1;
  if (close) sscanf(close + 1, " %*c %ld", &parent);
  return parent;
}

// The pids of `pid` and all its descendants (up to `capacity`).
static int family_of(long pid, long* out, int capacity) {
  long pids[32768];
  long parents[32768];
  int all = 0;
  DIR* proc = opendir("/proc");
  if (!proc) return 0;
  struct dirent* entry;
  while ((entry = readdir(proc)) && all < 32768) {
    char* end;
    long p = strtol(entry->d_name, &end, 10);
    if (*end || p <= 0) continue;
    pids[all] = p;
    parents[all] = parent_of(p);
    all++;
  }
  closedir(proc);
  int count = 0;
  out[count++] = pid;
  for (int i = 0; i < count; i++) {
    for (int j = 0; j < all && count < capacity; j++) {
      if (parents[j] == out[i]) out[count++] = pids[j];
    }
  }
  return count;
}

static long pss_kb(long pid) {
  char path[64], line[256];
  snprintf(path, sizeof path, "/proc/%ld/smaps_rollup", pid);
  FILE* file = fopen(path, "r");
  if (!file) return 0;
  long kb = 0;
  while (fgets(line, sizeof line, file)) {
    if (sscanf(line, "Pss: %ld kB", &kb) == 1) break;
  }
  fclose(file);
  return kb;
}

// Where a process's PSS lives, by what its mappings hold.
enum { kAnon, kLibs, kFonts, kShared, kFiles, kKinds };
static const char* const kKindNames[kKinds] = {"Anon", "Libs", "Fonts", "Shared", "Files"};

static int mapping_kind(const char* name) {
  if (!*name || name[0] == '[') return kAnon;  // heaps, the script heap, stacks
  if (strstr(name, "/memfd:") || strncmp(name, "/dev/shm/", 9) == 0 ||
      strncmp(name, "/SYSV", 5) == 0) {
    return kShared;  // buffers shared with another process (images, the page's tiles)
  }
  if (strstr(name, ".so")) return kLibs;
  if (strstr(name, "/fonts/") || strstr(name, ".ttf") || strstr(name, ".otf") ||
      strstr(name, ".ttc") || strstr(name, ".pcf")) {
    return kFonts;
  }
  return kFiles;
}

// The PSS of `pid` by the kind of its mappings, added to `kb`.
static void pss_by_kind(long pid, long* kb) {
  char path[64], line[4096];
  snprintf(path, sizeof path, "/proc/%ld/smaps", pid);
  FILE* file = fopen(path, "r");
  if (!file) return;
  int kind = kAnon;
  while (fgets(line, sizeof line, file)) {
    long value;
    if (sscanf(line, "Pss: %ld kB", &value) == 1) {
      kb[kind] += value;
    } else if (strchr(line, ' ') && strchr(line, '-') && strchr(line, '-') < strchr(line, ' ')) {
      // A mapping's header: range, permissions, offset, device, inode, name.
      int offset = 0;
      sscanf(line, "%*s %*s %*s %*s %*s %n", &offset);
      char* name = line + offset;
      name[strcspn(name, "\n")] = 0;
      kind = mapping_kind(name);
    }
  }
  fclose(file);
}

// The PSS the program and its helpers would have if they were the only
// processes on the machine: each page a member maps counts once, split
// between the members that map it, and pages shared with anything else
// count whole. Plain PSS also splits a library's pages with every other
// program that maps the library, so on a machine where other WebKit
// programs come and go it moved by 30 MB between two starts of one build.
// Read from the members' page maps (root only: others read no frame
// numbers, and the figures stay 0).
enum { kTableBits = 21 };
struct frame_count {
  uint64_t frame;  // 0: a free slot
  uint32_t count;
};

static struct frame_count* frame_slot(struct frame_count* table, uint64_t frame) {
  uint64_t mask = (1u << kTableBits) - 1, at = (frame * 0x9E3779B97F4A7C15ull) >> (64 - kTableBits);
  while (table[at].frame && table[at].frame != frame) at = (at + 1) & mask;
  return &table[at];
}

// Calls `visit` for every page of `pid` in memory, with the page's frame
// number and the kind of its mapping.
static void each_page(long pid, void (*visit)(uint64_t frame, int kind, void* context), void* context) {
  char path[64], line[4096];
  snprintf(path, sizeof path, "/proc/%ld/maps", pid);
  FILE* maps = fopen(path, "r");
  snprintf(path, sizeof path, "/proc/%ld/pagemap", pid);
  int pagemap = open(path, O_RDONLY | O_CLOEXEC);
  if (!maps || pagemap < 0) {
    if (maps) fclose(maps);
    if (pagemap >= 0) close(pagemap);
    return;
  }
  long page = sysconf(_SC_PAGESIZE);
  static uint64_t entries[4096];
  while (fgets(line, sizeof line, maps)) {
    unsigned long start, end;
    char permissions[8];
    int offset = 0;
    if (sscanf(line, "%lx-%lx %7s %*s %*s %*s %n", &start, &end, permissions, &offset) < 3) continue;
    if (strncmp(permissions, "---", 3) == 0) continue;  // reserved, never in memory
    char* name = line + offset;
    name[strcspn(name, "\n")] = 0;
    int kind = mapping_kind(name);
    for (unsigned long at = start; at < end;) {
      size_t count = (end - at) / page;
      if (count > 4096) count = 4096;
      ssize_t read_bytes = pread(pagemap, entries, count * 8, (off_t)(at / page * 8));
      size_t got = read_bytes > 0 ? (size_t)read_bytes / 8 : 0;
      for (size_t i = 0; i < got; i++) {
        uint64_t frame = entries[i] & ((1ull << 55) - 1);
        if ((entries[i] >> 63) && frame) visit(frame, kind, context);
      }
      if (got < count) break;
      at += count * page;
    }
  }
  fclose(maps);
  close(pagemap);
}

static void count_frame(uint64_t frame, int kind, void* table) {
  (void)kind;
  struct frame_count* slot = frame_slot(table, frame);
  slot->frame = frame;
  slot->count++;
}

struct share_context {
  struct frame_count* table;
  double* kb;  // by kind
};

static void add_share(uint64_t frame, int kind, void* context) {
  struct share_context* share = context;
  share->kb[kind] += sysconf(_SC_PAGESIZE) / 1024.0 / frame_slot(share->table, frame)->count;
}

// The process's role: the program itself, WebKit's web or network process,
// or something else it started.
static const char* role_of(long pid, long program) {
  if (pid == program) return "program";
  char path[64], comm[64] = "";
  snprintf(path, sizeof path, "/proc/%ld/comm", pid);
  FILE* file = fopen(path, "r");
  if (file) {
    if (!fgets(comm, sizeof comm, file)) comm[0] = 0;
    fclose(file);
  }
  if (strncmp(comm, "WebKitWebProces", 15) == 0) return "web";
  if (strncmp(comm, "WebKitNetworkPr", 15) == 0) return "network";
  return "other";
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: startup-probe PROGRAM [ARGS...]\n");
    return 2;
  }
  // The virtual display has been seen to refuse a connection now and then
  // between two starts of a long run; a short retry keeps the run going.
  Display* display = XOpenDisplay(NULL);
  for (int i = 0; i < 50 && !display; i++) {
    pause_ms(100);
    display = XOpenDisplay(NULL);
  }
  if (!display) {
    fprintf(stderr, "startup-probe: no X display\n");
    return 1;
  }
  XSetErrorHandler(ignore_errors);
  Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);

  double start = now_ms();
  pid_t pid;
  if (posix_spawn(&pid, argv[1], NULL, NULL, argv + 1, environ) != 0) {
    perror("startup-probe: cannot start the program");
    return 1;
  }

  double map_ms = -1, paint_ms = -1;
  Window window = 0;
  while (now_ms() - start < 60000 && paint_ms < 0) {
    if (!window) {
      window = find_window(display, DefaultRootWindow(display), pid_atom, pid);
      if (window) map_ms = now_ms() - start;
    } else if (painted(display, window)) {
      paint_ms = now_ms() - start;
    }
    if (paint_ms < 0) pause_ms(window ? 4 : 2);
  }

  while (now_ms() - start < 10000) pause_ms(50);
  long family[256];
  int members = family_of(pid, family, 256);
  long pss = 0;
  for (int i = 0; i < members; i++) pss += pss_kb(family[i]);
  // The breakdown: each role's PSS by the kind of its mappings.
  static const char* const kRoles[] = {"program", "web", "network", "other"};
  long by_role[4][kKinds] = {{0}};
  for (int i = 0; i < members; i++) {
    const char* role = role_of(family[i], pid);
    for (int r = 0; r < 4; r++) {
      if (strcmp(role, kRoles[r]) == 0) pss_by_kind(family[i], by_role[r]);
    }
  }
  // The same breakdown as if the family were alone on the machine.
  double alone[4][kKinds] = {{0}};
  struct frame_count* table = calloc((size_t)1 << kTableBits, sizeof *table);
  if (table) {
    for (int i = 0; i < members; i++) each_page(family[i], count_frame, table);
    for (int i = 0; i < members; i++) {
      const char* role = role_of(family[i], pid);
      for (int r = 0; r < 4; r++) {
        struct share_context share = {table, alone[r]};
        if (strcmp(role, kRoles[r]) == 0) each_page(family[i], add_share, &share);
      }
    }
    free(table);
  }
  double alone_total = 0;
  for (int r = 0; r < 4; r++) {
    for (int k = 0; k < kKinds; k++) alone_total += alone[r][k];
  }
  char breakdown[4096] = "";
  size_t used = 0;
  for (int r = 0; r < 4; r++) {
    for (int k = 0; k < kKinds; k++) {
      used += snprintf(breakdown + used, sizeof breakdown - used, ", \"%s%sKb\": %ld", kRoles[r],
                       kKindNames[k], by_role[r][k]);
      used += snprintf(breakdown + used, sizeof breakdown - used, ", \"%s%sAloneKb\": %.0f", kRoles[r],
                       kKindNames[k], alone[r][k]);
    }
  }
  used += snprintf(breakdown + used, sizeof breakdown - used, ", \"pssAloneKb\": %.0f", alone_total);

  kill(pid, SIGTERM);
  for (int i = 0; i < 200 && waitpid(pid, NULL, WNOHANG) == 0; i++) pause_ms(25);
  if (waitpid(pid, NULL, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, NULL, 0);
  }
  for (int i = 1; i < members; i++) kill(family[i], SIGKILL);

  printf("{\"mapMs\": %.0f, \"paintMs\": %.0f, \"pssKb\": %ld%s}\n", map_ms, paint_ms, pss,
         breakdown);
  XCloseDisplay(display);
  return map_ms < 0 || paint_ms < 0 ? 1 : 0;
}
