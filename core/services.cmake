# The notification bus, the process-wide folders, the thread-exception log, the
# folder helper and the keeping of settings files that could not be used.
target_sources(qarn_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/notify/callback_dispatcher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/notify/event_observer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/notify/gui_dispatcher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/notify/gui_notification.cpp
  ${CMAKE_CURRENT_LIST_DIR}/directories.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_lock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings_saver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/abrupt_end.cpp
  ${CMAKE_CURRENT_LIST_DIR}/keep_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/make_directory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qarn_log_exception.cpp)

# The show server's credential and product-type values.
target_sources(qarn_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/api_credential.cpp
  ${CMAKE_CURRENT_LIST_DIR}/product_type.cpp)
