/* Builds a throwaway copy of the platform data root in the temporary folder and points VFW_ROOT at
   it, so the chosen render variant acts as the device configuration. Every top-level entry of the
   real root is symlinked except ViewCFG, which is rebuilt as real folders: its entries are linked
   except the current screen-size folder, and that folder gets links to everything but the gmi
   configs. The variant gmi-<render>.conf is then copied in as gmi.conf. made_root holds the built
   path, so demo_root_remove can delete the tree later; screen_folder must be filled before
   is_screen_folder is used. */
#define _XOPEN_SOURCE 700

#include "demo_root.h"

#include <dirent.h>
#include <errno.h>
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pc.h"
#include "tolva.h"

/* Empty when no tree exists; demo_root_remove relies on this to do nothing. */
static char made_root[4096];

/* out = a + "/" + b; 0, or -1 when it does not fit. */
static int join(char* out, size_t size, const char* a, const char* b) {
    /* snprintf returns the full length it wanted, so n >= size means the result was cut short. */
    const int n = snprintf(out, size, "%s/%s", a, b);
    return n >= 0 && (size_t)n < size ? 0 : -1;
}

/* Links every entry of `from` into `to`, except the ones `skip` names (null: none). 0 or -1. */
static int link_entries(const char* from, const char* to, int (*skip)(const char* name), char* error,
                        size_t error_size) {
    DIR* dir = opendir(from);
    if (dir == NULL) {
        snprintf(error, error_size, "cannot read the folder %s: %s", from, strerror(errno));
        return -1;
    }
    int status = 0;
    /* The loop stops at the first failure, so error keeps the first message; links already made
       stay for the caller to remove. */
    for (struct dirent* e = readdir(dir); e != NULL && status == 0; e = readdir(dir)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        if (skip != NULL && skip(e->d_name)) continue;
        char target[4096], link_path[4096];
        if (join(target, sizeof target, from, e->d_name) != 0 || join(link_path, sizeof link_path, to, e->d_name) != 0) {
            snprintf(error, error_size, "a path under %s is too long", from);
            status = -1;
        } else if (symlink(target, link_path) != 0) {
            snprintf(error, error_size, "cannot link %s to %s: %s", link_path, target, strerror(errno));
            status = -1;
        }
    }
    closedir(dir);
    return status;
}

static int is_view_config(const char* name) { return strcmp(name, "ViewCFG") == 0; }

static char screen_folder[32];
/* Reads the folder name written by demo_root_make, not a fixed name. */
static int is_screen_folder(const char* name) { return strcmp(name, screen_folder) == 0; }

static int is_device_config(const char* name) {
    /* Skips gmi.conf and every gmi-*.conf variant, so only the copied variant appears as gmi.conf
       in the rebuilt screen folder. */
    return strcmp(name, "gmi.conf") == 0 || (strncmp(name, "gmi-", 4) == 0 && strstr(name, ".conf") != NULL);
}

/* "gmi-A.conf, gmi-B.conf" of the folder, for the message when a variant is missing. */
static void list_variants(const char* folder, char* out, size_t size) {
    out[0] = '\0';
    DIR* dir = opendir(folder);
    if (dir == NULL) return;
    size_t used = 0;
    for (struct dirent* e = readdir(dir); e != NULL; e = readdir(dir)) {
        const size_t n = strlen(e->d_name);
        /* Nine is the length of "gmi-" plus ".conf"; only the part between them is listed, so
           "gmi-gl.conf" (n = 11) adds "gl". */
        if (strncmp(e->d_name, "gmi-", 4) != 0 || n < 9 || strcmp(e->d_name + n - 5, ".conf") != 0) continue;
        const int w = snprintf(out + used, size - used, "%s%.*s", used ? ", " : "", (int)(n - 9), e->d_name + 4);
        /* A name that does not fit ends the list rather than being cut off. */
        if (w < 0 || (size_t)w >= size - used) break;
        used += (size_t)w;
    }
    closedir(dir);
}

static int copy_file(const char* from, const char* to, char* error, size_t error_size) {
    FILE* in = fopen(from, "rb");
    if (in == NULL) {
        snprintf(error, error_size, "cannot open %s: %s", from, strerror(errno));
        return -1;
    }
    FILE* out = fopen(to, "wb");
    if (out == NULL) {
        snprintf(error, error_size, "cannot write %s: %s", to, strerror(errno));
        fclose(in);
        return -1;
    }
    char buffer[4096];
    size_t n;
    int status = 0;
    while ((n = fread(buffer, 1, sizeof buffer, in)) > 0) {
        if (fwrite(buffer, 1, n, out) != n) status = -1;
    }
    if (ferror(in)) status = -1;
    /* Buffered write errors can appear only when the file is closed, so the close result counts. */
    if (fclose(out) != 0) status = -1;
    fclose(in);
    if (status != 0) snprintf(error, error_size, "cannot copy %s to %s", from, to);
    return status;
}

int demo_root_make(const char* render, char* error, size_t error_size) {
    char root[TOLVA_PATH_MAX];
    if (Tolva_Get_Root_Path(root) != TOLVA_OK) {
        snprintf(error, error_size, "the platform gives no data root");
        return -1;
    }
    /* Width and height are joined with no separator, so 1280 by 720 gives "1280720". */
    snprintf(screen_folder, sizeof screen_folder, "%d%d", (int)PC_Get_Screen_Width(), (int)PC_Get_Screen_Height());
    char config_dir[4096], variant[4096], variant_name[300];
    /* The %.256s bound keeps the name within 300 bytes: 4 + 256 + 5 + 1 = 266. */
    snprintf(variant_name, sizeof variant_name, "gmi-%.256s.conf", render);
    char root_views_dir[4096];
    if (join(root_views_dir, sizeof root_views_dir, root, "ViewCFG") != 0 ||
        join(config_dir, sizeof config_dir, root_views_dir, screen_folder) != 0 ||
        join(variant, sizeof variant, config_dir, variant_name) != 0) {
        snprintf(error, error_size, "the data root's path is too long");
        return -1;
    }
    /* A name is letters, digits and '_' (it becomes part of a file name). */
    int plain = render[0] != '\0';
    /* Because only letters, digits and '_' pass, a name with '/' or ".." cannot reach outside the
       config folder. */
    for (const char* c = render; *c; ++c) {
        if (!((*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9') || *c == '_')) plain = 0;
    }
    struct stat st;
    /* An empty or non-plain name, or a variant that is missing or not a regular file, gets one
       message listing the variants present. */
    if (!plain || stat(variant, &st) != 0 || !S_ISREG(st.st_mode)) {
        char variants[512];
        list_variants(config_dir, variants, sizeof variants);
        snprintf(error, error_size, "no device configuration for the render name \"%s\": %s does not exist%s%s",
                 render, variant, variants[0] ? "; the variants there are: " : " (and there are no variants)",
                 variants);
        return -1;
    }

    const char* tmp = getenv("TMPDIR");
    snprintf(made_root, sizeof made_root, "%s/vfw_demo_root.XXXXXX", tmp != NULL && tmp[0] ? tmp : "/tmp");
    if (mkdtemp(made_root) == NULL) {
        snprintf(error, error_size, "cannot make a folder %s: %s", made_root, strerror(errno));
        /* Clearing the path keeps demo_root_remove from walking the unfilled template. */
        made_root[0] = '\0';
        return -1;
    }
    char views[4096], screen[4096], config[4096], root_views[4096];
    if (join(views, sizeof views, made_root, "ViewCFG") != 0 || join(screen, sizeof screen, views, screen_folder) != 0 ||
        join(config, sizeof config, screen, "gmi.conf") != 0 ||
        join(root_views, sizeof root_views, root, "ViewCFG") != 0) {
        snprintf(error, error_size, "the temporary folder's path is too long");
        goto failed;
    }
    /* The root is linked first with ViewCFG left out, so the real ViewCFG folder can be made in
       its place. */
    if (link_entries(root, made_root, is_view_config, error, error_size) != 0) goto failed;
    if (mkdir(views, 0700) != 0 || mkdir(screen, 0700) != 0) {
        snprintf(error, error_size, "cannot make the folder %s: %s", screen, strerror(errno));
        goto failed;
    }
    /* Links the other screen-size folders of the real ViewCFG beside the rebuilt one. */
    if (link_entries(root_views, views, is_screen_folder, error, error_size) != 0) goto failed;
    if (link_entries(config_dir, screen, is_device_config, error, error_size) != 0) goto failed;
    if (copy_file(variant, config, error, error_size) != 0) goto failed;
    /* The variable is set only after the tree is complete. */
    if (setenv("VFW_ROOT", made_root, 1) != 0) {
        snprintf(error, error_size, "cannot set VFW_ROOT");
        goto failed;
    }
    return 0;
failed:
    /* Removes whatever part of the tree was built before the failure. */
    demo_root_remove();
    return -1;
}

static int remove_entry(const char* path, const struct stat* st, int type, struct FTW* ftw) {
    (void)st;
    (void)ftw;
    /* With FTW_DEPTH a folder is reported after its contents, so rmdir finds it empty. */
    if (type == FTW_DP) {
        rmdir(path);
    } else {
        unlink(path);
    }
    /* Failures are ignored; returning 0 keeps the walk going over the remaining entries. */
    return 0;
}

void demo_root_remove(void) {
    if (made_root[0] == '\0') return;
    /* FTW_PHYS: links are removed, never followed into the bundled data. */
    nftw(made_root, remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    made_root[0] = '\0';
}
