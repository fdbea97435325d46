# A folder of sources becomes one library; folders gain files without touching CMake.

# zoket_folder_library(<target> <folder>): a static library of the folder's .cpp files,
# or an interface library while the folder has none yet.
function(zoket_folder_library target folder)
  file(GLOB sources CONFIGURE_DEPENDS ${folder}/*.cpp)
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
  endif()
  target_link_libraries(zoket_everything INTERFACE ${target})
endfunction()

# zoket_link(<target> <libraries...>): links whether the folder library is static or
# still an interface.
function(zoket_link target)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_link_libraries(${target} INTERFACE ${ARGN})
  else()
    target_link_libraries(${target} PUBLIC ${ARGN})
  endif()
endfunction()
