/* The floor for the gate's check: read every regular file of the given trees once, with
 * read(2) into a reused 64 KiB buffer, and do nothing else.
 *     read_floor [-j THREADS] DIR...
 * Without -j (or with -j 1) one thread walks and reads. With -j N the trees are walked first
 * (the paths listed) and N threads then read the files, each taking the next path in turn. */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static char buffer[65536];

static char** paths;
static size_t path_count, path_capacity;
static atomic_size_t next_path;

static void read_file(int dir_fd, const char* name, char* buf) {
    int fd = openat(dir_fd, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    while (read(fd, buf, sizeof buffer) > 0) {
    }
    close(fd);
}

static void keep_path(const char* dir, const char* name) {
    if (path_count == path_capacity) {
        path_capacity = path_capacity ? path_capacity * 2 : 1024;
        paths = realloc(paths, path_capacity * sizeof *paths);
        if (!paths) abort();
    }
    size_t n = strlen(dir) + strlen(name) + 2;
    paths[path_count] = malloc(n);
    snprintf(paths[path_count++], n, "%s/%s", dir, name);
}

/* Walks the directory `fd` (named `dir`); reads its files at once, or only lists them. */
static void walk(int fd, const char* dir, int list_only) {
    DIR* d = fdopendir(fd);
    if (!d) {
        close(fd);
        return;
    }
    struct dirent* e;
    while ((e = readdir(d)) != NULL) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
        unsigned char type = e->d_type;
        if (type == DT_UNKNOWN || type == DT_LNK) {
            struct stat st;
            if (fstatat(dirfd(d), e->d_name, &st, 0) != 0) continue;
            type = S_ISREG(st.st_mode)                          ? DT_REG
                   : S_ISDIR(st.st_mode) && e->d_type != DT_LNK ? DT_DIR
                                                                : 0;
        }
        if (type == DT_REG) {
            if (list_only) {
                keep_path(dir, e->d_name);
            } else {
                read_file(dirfd(d), e->d_name, buffer);
            }
        } else if (type == DT_DIR) {
            int sub = openat(dirfd(d), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) continue;
            size_t n = strlen(dir) + strlen(e->d_name) + 2;
            char* sub_dir = malloc(n);
            snprintf(sub_dir, n, "%s/%s", dir, e->d_name);
            walk(sub, sub_dir, list_only);
            free(sub_dir);
        }
    }
    closedir(d);
}

static void* reader(void* unused) {
    (void)unused;
    char* buf = malloc(sizeof buffer);
    for (size_t i; (i = atomic_fetch_add(&next_path, 1)) < path_count;) {
        read_file(AT_FDCWD, paths[i], buf);
    }
    free(buf);
    return NULL;
}

int main(int argc, char** argv) {
    int threads = 1, first = 1;
    if (argc > 2 && !strcmp(argv[1], "-j")) {
        threads = atoi(argv[2]);
        first = 3;
        if (threads < 1) threads = 1;
    }
    for (int i = first; i < argc; ++i) {
        int fd = open(argv[i], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            perror(argv[i]);
            return 1;
        }
        walk(fd, argv[i], threads > 1);
    }
    if (threads == 1) return 0;
    pthread_t* pool = calloc((size_t)threads, sizeof *pool);
    for (int t = 0; t < threads; ++t) pthread_create(&pool[t], NULL, reader, NULL);
    for (int t = 0; t < threads; ++t) pthread_join(pool[t], NULL);
    return 0;
}
