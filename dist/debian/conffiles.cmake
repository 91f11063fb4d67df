# SPDX-License-Identifier: GPL-3.0-or-later
# Run by CPack after staging each package's files: every file a package puts
# under /etc is a conffile, so that dpkg keeps an administrator's changes. A
# package with none gets no conffiles list (lintian warns of an empty one).
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  set(root ${CPACK_TEMPORARY_DIRECTORY}/${component})
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${root} ${root}/etc/*)
  string(TOUPPER ${component} upper)
  set(list_file ${CPACK_TOLVEX_CONFFILES_DIR}/${component}/conffiles)
  if(files)
    list(SORT files)
    list(TRANSFORM files PREPEND "/")
    list(JOIN files "\n" text)
    file(WRITE ${list_file} "${text}\n")
  else()
    file(REMOVE ${list_file})
    list(REMOVE_ITEM CPACK_DEBIAN_${upper}_PACKAGE_CONTROL_EXTRA ${list_file})
  endif()
endforeach()
