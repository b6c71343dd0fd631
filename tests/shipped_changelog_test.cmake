# The changelog as the packages ship it (shipped_changelog), on a table of changelogs
# and versions: "## Unreleased" is dropped only where the version has a section of its
# own, since until then the packages take Unreleased for the version's entry.
# Run by ctest as cmake -P; fails with each row that gives other text.

include(${CMAKE_CURRENT_LIST_DIR}/../cmake/package_changelogs.cmake)

set(head "# Changelog\n\nWhat changed, release by release.\n")
set(unreleased "\n## Unreleased\n\n### Fixed\n- A fault.\n  Its next line.\n")
set(empty_unreleased "\n## Unreleased\n")
set(section "\n## 1.2.0 - 2026-12-26\n\n### Added\n- A feature.\n")
set(older "\n## 1.1.0 - 2026-12-25\n\n### Added\n- The first.\n")

function(expect_shipped row text version expected)
  shipped_changelog("${text}" ${version} got)
  if(NOT got STREQUAL expected)
    message(SEND_ERROR "${row}, version ${version}: shipped\n[${got}]\nwhere expected\n[${expected}]")
  endif()
endfunction()

expect_shipped("the version's section and Unreleased: Unreleased dropped"
  "${head}${unreleased}${section}${older}" 1.2.0 "${head}${section}${older}")
expect_shipped("no section of the version's own: Unreleased kept, its entry"
  "${head}${unreleased}${section}${older}" 1.3.0 "${head}${unreleased}${section}${older}")
expect_shipped("no Unreleased: the text unchanged"
  "${head}${section}${older}" 1.2.0 "${head}${section}${older}")
expect_shipped("an empty Unreleased and the version's section: Unreleased dropped"
  "${head}${empty_unreleased}${section}${older}" 1.2.0 "${head}${section}${older}")
expect_shipped("an empty Unreleased and no section of the version's own: kept"
  "${head}${empty_unreleased}${section}" 1.3.0 "${head}${empty_unreleased}${section}")
