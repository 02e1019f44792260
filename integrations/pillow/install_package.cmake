# Install-time script: copies the package eps_module_pillow into the Python
# package folder under CMAKE_INSTALL_PREFIX that EPS_PYTHON searches (its
# dist-packages or site-packages there, or the user site folder when PREFIX
# is ~/.local), else into PREFIX/lib/pythonX.Y/site-packages, which then
# has to be on PYTHONPATH. Beside the package it writes epsconv-path.txt,
# the installed epsconv, which the plugin runs.
execute_process(
  COMMAND "${EPS_PYTHON}" "${EPS_PILLOW_SOURCE}/site_folder.py" "${CMAKE_INSTALL_PREFIX}"
  OUTPUT_VARIABLE eps_site_answer
  RESULT_VARIABLE eps_site_status
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT eps_site_status EQUAL 0)
  message(WARNING "The Pillow plugin is not installed: ${EPS_PYTHON} could not name a package folder under ${CMAKE_INSTALL_PREFIX}")
  return()
endif()
string(REPLACE "\n" ";" eps_site_answer "${eps_site_answer}")
list(GET eps_site_answer 0 eps_site_folder)
list(GET eps_site_answer 1 eps_site_searched)

file(GLOB eps_package_sources "${EPS_PILLOW_SOURCE}/eps_module_pillow/*.py")
file(INSTALL ${eps_package_sources} DESTINATION "${eps_site_folder}/eps_module_pillow")
# Staged under a folder of its own for each destination, so that installs
# into several prefixes at once (the tests run them in parallel) never
# write the same file.
string(MD5 eps_destination_key "$ENV{DESTDIR}|${CMAKE_INSTALL_PREFIX}")
set(eps_stage "${EPS_PILLOW_STAGE}/${eps_destination_key}")
file(WRITE "${eps_stage}/epsconv-path.txt" "${CMAKE_INSTALL_PREFIX}/bin/epsconv\n")
file(INSTALL "${eps_stage}/epsconv-path.txt" DESTINATION "${eps_site_folder}/eps_module_pillow")
file(REMOVE_RECURSE "${eps_stage}")
if(eps_site_searched STREQUAL "searched")
  message(STATUS "The Pillow plugin: import eps_module_pillow (in ${eps_site_folder})")
else()
  message(STATUS "The Pillow plugin: add ${eps_site_folder} to PYTHONPATH, then import eps_module_pillow")
endif()
