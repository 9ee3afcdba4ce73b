# priceexport_sample_cmd(SESSION TEMPLATE OUTPUT): writes the Windows package's run-sample.cmd from
# its template, with one cmd command per line of the sample session file SESSION that writes that
# line into Cfgtmp\sample.cfg. Line 2 (the destination folder) and the data file lines (28 on), when
# relative, become paths in the folder of the script, with backslashes. Written with CRLF line ends
# throughout, which cmd needs whatever the checkout holds.
function(priceexport_sample_cmd session template output)
  file(READ ${session} text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\r" "\n" text "${text}")
  if(text MATCHES "\"")
    # A quote would turn cmd's escaping off for the rest of its line.
    message(FATAL_ERROR "${session}: a quote character cannot be written by run-sample.cmd")
  endif()

  set(commands "")
  set(number 0)
  set(redirect ">")
  # Walked by position, not as a CMake list: a settings line may hold a semicolon.
  while(NOT text STREQUAL "")
    string(FIND "${text}" "\n" end)
    if(end EQUAL -1)
      set(line "${text}")
      set(text "")
    else()
      string(SUBSTRING "${text}" 0 ${end} line)
      math(EXPR next "${end} + 1")
      string(SUBSTRING "${text}" ${next} -1 text)
    endif()
    math(EXPR number "${number} + 1")

    # The characters cmd gives a meaning to outside quotes are escaped, so echo writes the value.
    string(REPLACE "%" "%%" line "${line}")
    foreach(special "^" "&" "|" "<" ">")
      string(REPLACE "${special}" "^${special}" line "${line}")
    endforeach()
    set(is_path OFF)
    if((number EQUAL 2 OR number GREATER_EQUAL 28) AND NOT line STREQUAL "")
      set(is_path ON)
      string(REPLACE "/" "\\" line "${line}")
      # Already absolute: a drive (C:...) or a leading backslash (\\server\share, \folder).
      if(line MATCHES "^.:" OR line MATCHES "^\\\\")
        set(is_path OFF)
      endif()
    endif()
    # echo: rather than echo. or a bare echo: it also writes an empty line and leaves a value such
    # as "on" or "/?" alone. The folder comes in through a for variable, which cmd substitutes after
    # it has read the special characters of the line, so an & or a parenthesis in it stays text.
    if(is_path)
      string(APPEND commands
             "for %%D in (\"%here%\") do ${redirect}\"%cfg%\" echo:%%~D\\${line}\r\n")
    else()
      string(APPEND commands "${redirect}\"%cfg%\" echo:${line}\r\n")
    endif()
    set(redirect ">>")
  endwhile()

  # configure_file gives the template's own lines CRLF ends, not the lines of a substituted value:
  # those carry CRLF already, and the last one's comes from the template.
  string(REGEX REPLACE "\r\n$" "" PRICEEXPORT_SAMPLE_SESSION_COMMANDS "${commands}")
  configure_file(${template} ${output} @ONLY NEWLINE_STYLE CRLF)
endfunction()
