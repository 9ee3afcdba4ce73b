# cmake -DEXE=priceexport.exe -DWINDRES=x86_64-w64-mingw32-windres -DVERSION=1.2.3
#       -P check-resources.cmake
#
# Reads the resources of the built Windows executable back with the cross toolchain's windres and
# fails unless they hold exactly one application manifest, the program's own (run as invoker,
# Windows 10 and 11, long paths, no code page of its own), and the version information of the
# project version that --version prints.
foreach(var EXE WINDRES VERSION)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check-resources: -D${var}=... is missing")
  endif()
endforeach()

execute_process(COMMAND ${WINDRES} -i ${EXE} -O rc
                OUTPUT_VARIABLE rc ERROR_VARIABLE error RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "check-resources: ${WINDRES} cannot read ${EXE}: ${error}")
endif()

set(failures "")
function(expect_text what text)
  string(FIND "${rc}" "${text}" at)
  if(at EQUAL -1)
    set(failures "${failures}\n  ${what}: no [${text}]" PARENT_SCOPE)
  endif()
endfunction()

# One manifest: a default one linked in as well would be a second RT_MANIFEST resource.
string(REGEX MATCHALL "RT_MANIFEST" manifests "${rc}")
list(LENGTH manifests manifest_count)
if(NOT manifest_count EQUAL 1)
  set(failures "${failures}\n  ${manifest_count} manifests instead of one")
endif()
expect_text("manifest id" "1 24 /* RT_MANIFEST */")
expect_text("execution level" "requestedExecutionLevel level=\"\"asInvoker\"\"")
expect_text("Windows 10 and 11" "supportedOS Id=\"\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"\"")
expect_text("long paths" "<ws2:longPathAware>true</ws2:longPathAware>")
string(FIND "${rc}" "activeCodePage" at)
if(NOT at EQUAL -1)
  set(failures "${failures}\n  the manifest sets a code page of its own")
endif()

# The four numbers: the project version filled up with zeros.
string(REPLACE "." ";" parts "${VERSION}.0.0.0")
list(SUBLIST parts 0 4 parts)
list(JOIN parts ", " numbers)
expect_text("numeric file version" "FILEVERSION ${numbers}")
expect_text("numeric product version" "PRODUCTVERSION ${numbers}")
expect_text("file version" "VALUE \"FileVersion\", \"${VERSION}\"")
expect_text("product version" "VALUE \"ProductVersion\", \"${VERSION}\"")
expect_text("product name" "VALUE \"ProductName\", \"priceexport\"")
expect_text("description" "VALUE \"FileDescription\", \"priceexport")

if(failures)
  message(FATAL_ERROR "check-resources: ${EXE}:${failures}\n\nThe resources as windres reads them:\n${rc}")
endif()
message(STATUS "check-resources: ${EXE}: one manifest, version ${VERSION}")
