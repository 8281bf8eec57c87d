# What the installer's script and its test both name, said once: both are
# configured from these (packaging/windows/CMakeLists.txt, tests/e2e).

# The uninstall entry that Settings > Apps lists, under HKEY_CURRENT_USER.
set(VELKOR_UNINSTALL_KEY "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Velkor")

# The exit codes of a silent (/S) install or uninstall that changes nothing,
# besides NSIS's own (0 done, 1 cancelled, 2 stopped by an error). They are
# the Windows error numbers of the reason, so a tool that shows an exit code
# as a Windows error says it in words.
# Velkor of that installation is running (ERROR_SHARING_VIOLATION).
set(VELKOR_SETUP_EXIT_RUNNING 32)
# The folder holds files and is not Velkor's (ERROR_DIR_NOT_EMPTY).
set(VELKOR_SETUP_EXIT_FOLDER 145)
