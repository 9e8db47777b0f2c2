// The least a scanner must do per entry on Linux, as the floor bench/scan-vs-peers compares with:
// getdents64 on each folder and one statx of each entry relative to its folder, over N threads
// sharing one stack of open folders. Links are not followed; whatever is no folder counts as a
// file. Prints: files=F dirs=D bytes=B allocated=A threads=N
//
// Build: cc -O2 -pthread -o limit-scan bench/limit-scan.c
// Usage: limit-scan DIR [THREADS]   (THREADS defaults to the processors online)
#define _GNU_SOURCE
#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

struct dirent64_record {
  uint64_t ino;
  int64_t off;
  unsigned short reclen;
  unsigned char type;
  char name[];
};

static struct {
  pthread_mutex_t lock;
  pthread_cond_t more;
  int* fds;
  size_t count, capacity;
  size_t pending; // folders on the stack or being read; the walk is over when none is left
} work = {PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, NULL, 0, 0, 0};

static atomic_ullong total_files, total_dirs, total_bytes, total_allocated;

static void push(int fd) {
  pthread_mutex_lock(&work.lock);
  if (work.count == work.capacity) {
    size_t capacity = work.capacity ? work.capacity * 2 : 1024;
    int* grown = realloc(work.fds, capacity * sizeof *grown);
    if (!grown) {
      perror("limit-scan");
      exit(1);
    }
    work.fds = grown;
    work.capacity = capacity;
  }
  work.fds[work.count++] = fd;
  ++work.pending;
  pthread_cond_signal(&work.more);
  pthread_mutex_unlock(&work.lock);
}

// The next folder to read, or -1 when every folder has been read.
static int take(void) {
  pthread_mutex_lock(&work.lock);
  while (!work.count && work.pending) pthread_cond_wait(&work.more, &work.lock);
  int fd = work.count ? work.fds[--work.count] : -1;
  pthread_mutex_unlock(&work.lock);
  return fd;
}

static void done(void) {
  pthread_mutex_lock(&work.lock);
  if (--work.pending == 0) pthread_cond_broadcast(&work.more);
  pthread_mutex_unlock(&work.lock);
}

static int dot_or_dotdot(const char* name) {
  return name[0] == '.' && (!name[1] || (name[1] == '.' && !name[2]));
}

static void* walker(void* unused) {
  (void)unused;
  char buffer[1 << 16];
  for (int fd; (fd = take()) >= 0; done()) {
    unsigned long long files = 0, dirs = 0, bytes = 0, allocated = 0;
    for (;;) {
      long length = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
      if (length <= 0) break;
      for (long at = 0; at < length;) {
        struct dirent64_record* entry = (struct dirent64_record*)(buffer + at);
        at += entry->reclen;
        if (dot_or_dotdot(entry->name)) continue;
        struct statx st;
        if (statx(fd, entry->name, AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC, STATX_TYPE | STATX_SIZE | STATX_BLOCKS, &st))
          continue;
        if (S_ISDIR(st.stx_mode)) {
          ++dirs;
          int child = openat(fd, entry->name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
          if (child >= 0) push(child);
        } else {
          ++files;
          bytes += st.stx_size;
          allocated += st.stx_blocks * 512ULL;
        }
      }
    }
    close(fd);
    total_files += files;
    total_dirs += dirs;
    total_bytes += bytes;
    total_allocated += allocated;
  }
  return NULL;
}

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    fprintf(stderr, "usage: limit-scan DIR [THREADS]\n");
    return 2;
  }
  long threads = argc > 2 ? strtol(argv[2], NULL, 10) : sysconf(_SC_NPROCESSORS_ONLN);
  if (threads < 1 || threads > 1024) {
    fprintf(stderr, "limit-scan: THREADS must lie between 1 and 1024\n");
    return 2;
  }
  int fd = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    perror(argv[1]);
    return 1;
  }
  push(fd);
  pthread_t* ids = calloc((size_t)threads, sizeof *ids);
  if (!ids) {
    perror("limit-scan");
    return 1;
  }
  for (long i = 0; i < threads; ++i)
    if (pthread_create(&ids[i], NULL, walker, NULL)) {
      perror("limit-scan: pthread_create");
      return 1;
    }
  for (long i = 0; i < threads; ++i) pthread_join(ids[i], NULL);
  printf("files=%llu dirs=%llu bytes=%llu allocated=%llu threads=%ld\n", (unsigned long long)total_files,
         (unsigned long long)total_dirs, (unsigned long long)total_bytes, (unsigned long long)total_allocated, threads);
  free(ids);
  free(work.fds);
  return 0;
}
