# The order of the subsystems, bottom up, written once: read by CMakeLists.txt (one library per
# floor, each on the one below it) and by scripts/check-floors.sh (a file includes only its own
# floor and those before it). Keep each list on one line: the script reads it with grep.
#
# The cores stand on kv_shell (base/, shell/); the ui/ parts stand on every core and on shell/ui.
set(KV_CORE_FLOORS controls document context measure view processing orders capture dicom patient xray transfer print opening dicom_services)
set(KV_UI_FLOORS controls document opening measure processing orders capture patient xray print dicom_services view transfer)
