// Per-user folders and the provisioning of the Tolvane peripheral's folder.
//
// Folders (each may be overridden when the session is created):
//   settings folder  $XDG_CONFIG_HOME/vessaro, else $HOME/.config/vessaro, else ./vessaro
//   data folder      $XDG_DATA_HOME/vessaro, else $HOME/.local/share/vessaro, else ./vessaro
//   settings file    <settings>/settings.ini
//   carts folder     <data>/carts
//   Tolvane folder   <data>/tolvane with tolvaneconfig.ini, SD/ and data/
// (XDG variables holding a relative path are ignored, as the XDG base
// directory rules ask.)
//
// paths_init computes and creates the two folders and the carts folder.
// paths_provision_tolvane, run before the peripheral runtime starts, locates
// the runtime library and, while the Tolvane folder has no configuration file,
// copies one in together with the data and SD trees from a runtime data
// source: the override, then "tolvane" beside the executable, then
// /usr/local/share/vessaro/tolvane, then the build-output data folder. Later
// edits to the copied configuration survive; nothing is copied again while it
// exists.
//
// Library search: TOLVANE_LIB when it names a regular file, else the first of
// libtolvane.so, libtolvane.dylib, tolvane.dll in the executable's folder,
// /usr/local/lib/vessaro, then the build-output library folder.
//
// Every file this module writes is written to a temporary file beside it and
// renamed into place. Only '/' separates path components.
#pragma once

#include <string>

// Overrides given to adamsession_new; any field may be null.
struct adamsession_paths {
    const char* settings_dir;
    const char* data_dir;
    const char* tolvane_lib;  // "" switches the peripheral runtime off
    const char* tolvane_data_source;
};

struct session_paths {
    std::string settings_dir, data_dir, settings_file, carts_dir;
    std::string tolvane_lib, tolvane_data_source;
    std::string tolvane_dir, tolvane_config, sd_dir, tolvane_data;  // set by provisioning
    std::string webui_url;  // "http://127.0.0.1:65214/" until the runtime picks its port
    bool tolvane_disabled = false;
};

// Computes the folders and creates the settings and data folders (a failure of
// either gives -1, with the folder and the reason in *error_out when given)
// and the carts folder (a failure is ignored).
int paths_init(session_paths* p, const adamsession_paths* overrides, std::string* error_out = nullptr);

// Locates the runtime library and provisions the Tolvane folder; 0 or -1. When
// no runtime data source exists, *error_out (if given) receives the message and
// the library path is cleared; so it does when the Tolvane folder cannot be
// created or the configuration file cannot be copied into it (naming the
// folder or both files, and the reason). A switched-off runtime or a library
// that cannot be found fails without a message.
int paths_provision_tolvane(session_paths* p, std::string* error_out);

// The library search; 0 with the path in *out, or -1.
int paths_find_tolvane_library(std::string* out);

// The folder holding the running executable, determined once per process;
// empty when it cannot be determined.
const std::string& paths_executable_dir();

// Creates a folder and its parents; a folder that already exists is success.
int mkdir_p(const char* path);
// Copies one regular file byte for byte, replacing `dst` as a whole; -1 with
// errno set on failure (EINVAL when `src` is not a regular file: it is never
// opened then, so a FIFO cannot block the copy).
int copy_file(const char* src, const char* dst);
// Copies the folders and regular files under `src` into `dst` (created with its
// parents; -1 when that fails). An unlistable `src` copies nothing and
// succeeds; entries that cannot be read or copied are skipped, as are symbolic
// links to folders.
int copy_tree(const char* src, const char* dst);
