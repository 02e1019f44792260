# The per-input work of the fuzz targets as a library of its own: the
# libFuzzer targets (fuzz/, EPS_FUZZ builds only) and the regression test
# that replays seeds and regressions in every build
# (tests/fuzz_regressions/) both link it. Included from both places; the
# first inclusion defines it.
if(NOT TARGET fuzz_cases)
  set(fuzz_dir ${CMAKE_SOURCE_DIR}/fuzz)
  add_library(fuzz_cases STATIC
    ${fuzz_dir}/fuzz_support.cpp
    ${fuzz_dir}/fuzz_targets.cpp
    ${fuzz_dir}/probe_case.cpp
    ${fuzz_dir}/raster_load_case.cpp
    ${fuzz_dir}/preview_case.cpp
    ${fuzz_dir}/statements_case.cpp
    ${fuzz_dir}/save_case.cpp
    ${fuzz_dir}/filter_cases.cpp
    ${fuzz_dir}/epsi_case.cpp
    ${fuzz_dir}/psimage_case.cpp
    ${fuzz_dir}/paint_case.cpp)
  target_include_directories(fuzz_cases PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(fuzz_cases PUBLIC epsfm_static eps_paint kvxhost KVXKERNL)
  # The preview cases open the shared module, which loads its siblings
  # from its own folder.
  foreach(module KVXEPSFM KVXTIFFM KVXWMFFM)
    if(TARGET ${module})
      add_dependencies(fuzz_cases ${module})
    endif()
  endforeach()
endif()

# EPS_FUZZ_TARGETS: the targets of fuzz/targets.txt that this build has
# (a target that names an option is left out when the option is off).
if(NOT DEFINED EPS_FUZZ_TARGETS)
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/fuzz/targets.txt)
  file(STRINGS ${CMAKE_SOURCE_DIR}/fuzz/targets.txt fuzz_target_lines REGEX "^[a-z]")
  set(EPS_FUZZ_TARGETS)
  foreach(line ${fuzz_target_lines})
    string(REGEX REPLACE "[ \t]+" ";" fields "${line}")
    list(GET fields 0 fuzz_target_name)
    list(LENGTH fields fuzz_field_count)
    set(fuzz_target_wanted TRUE)
    if(fuzz_field_count GREATER 2)
      list(GET fields 2 fuzz_target_option)
      if(NOT ${fuzz_target_option})
        set(fuzz_target_wanted FALSE)
      endif()
    endif()
    if(fuzz_target_wanted)
      list(APPEND EPS_FUZZ_TARGETS ${fuzz_target_name})
    endif()
  endforeach()
endif()
