/* The floor for the gate's check: read every regular file of the given trees once, with
 * read(2) into one reused 64 KiB buffer, and do nothing else.
 *     read_floor DIR...                                                                    */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static char buffer[65536];

static void read_all(int dir_fd, const char* name) {
    int fd = openat(dir_fd, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
    close(fd);
}

static void walk(int fd) {
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return;
    }
    struct dirent* e;
    while ((e = readdir(dir)) != NULL) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
        unsigned char type = e->d_type;
        if (type == DT_UNKNOWN || type == DT_LNK) {
            struct stat st;
            if (fstatat(dirfd(dir), e->d_name, &st, 0) != 0) continue;
            type = S_ISREG(st.st_mode)                          ? DT_REG
                   : S_ISDIR(st.st_mode) && e->d_type != DT_LNK ? DT_DIR
                                                                : 0;
        }
        if (type == DT_REG) {
            read_all(dirfd(dir), e->d_name);
        } else if (type == DT_DIR) {
            int sub =
                openat(dirfd(dir), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) walk(sub);
        }
    }
    closedir(dir);
}

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        int fd = open(argv[i], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            perror(argv[i]);
            return 1;
        }
        walk(fd);
    }
    return 0;
}
