# SPDX-License-Identifier: GPL-3.0-or-later
# Read by cpack before it builds the packages: without SOURCE_DATE_EPOCH of
# its own, every time stamp in the .deb files is the release's, so that two
# builds of the same sources give the same packages.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} OR "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(ENV{SOURCE_DATE_EPOCH} "${CPACK_TOLVEX_SOURCE_DATE_EPOCH}")
endif()
