# The schema scripts are compiled into orpa_core as a Qt resource. For a
# static library Qt links the resource objects into every program and test
# that links orpa_core, so the scripts are always present. The upgrade
# scripts keep one file per step under sql/upgrade, so the ladder reads as data.
file(GLOB ORPA_UPGRADE_SCRIPTS CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/sql/upgrade/*")
qt_add_resources(orpa_core orpa_database_sql
    PREFIX "/database"
    BASE "${CMAKE_CURRENT_LIST_DIR}/sql"
    FILES "${CMAKE_CURRENT_LIST_DIR}/sql/newdb.sql" ${ORPA_UPGRADE_SCRIPTS})
