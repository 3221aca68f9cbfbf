#pragma once

// Constant names shared by every unit: applications, run-state tables and the
// setup file with its section and keys. Narrow strings are UTF-8.

// Applications
constexpr const char *APP_BASE = "BASE";
constexpr const char *APP_PUBLIC = "PUBLIC";
constexpr const char *APP_COMAPP = "COMAPP";

// Run-state tables of the real-time database
constexpr const char *TABLE_RUN_PROC = "sys_run_proc_info";
constexpr const char *TABLE_RUN_REDUNDANCY = "sys_run_redundancy_info";

// Setup file
constexpr const char *SETUP_SECTION = "setup_config";
constexpr const char *SETUP_FILE = "setup_config.xml";
constexpr const char *KEY_SOFTWARE_VERSION = "software_version";
constexpr const char *KEY_IS_MAIN = "isMain";
constexpr const char *KEY_IS_DB = "isDb";
constexpr const char *KEY_IS_WEB = "isWeb";
constexpr const char *KEY_MAIN_PATH = "MainPath";
constexpr const char *KEY_DB_PATH = "DbPath";
constexpr const char *KEY_SOFTWARE_NAME_EN = "software_name_en";
constexpr const char *KEY_SOFTWARE_NAME_ZH = "software_name_zh";

// The platform's base application: its id in the model and the run-state tables.
constexpr int BASE_APP_ID = 1;
// The real-time database process that every application runs; it takes no
// command from the launcher.
constexpr const char *PROC_RTDB_DAEMON = "rtdb_daemon";

// Run states of an application or process, as every page shows them.
constexpr int RUN_STATE_STOPPED = 0;
constexpr int RUN_STATE_RUNNING = 1;
constexpr int RUN_STATE_UNKNOWN = 2; // tables unreadable while the base database is loaded

// Pages of the start/stop panel.
constexpr int PANEL_PAGE_STOPPED = 0;
constexpr int PANEL_PAGE_STARTING = 1;
constexpr int PANEL_PAGE_RUNNING = 2;
constexpr int PANEL_PAGE_STOPPING = 3;
constexpr int PANEL_PAGE_COUNT = 4;
