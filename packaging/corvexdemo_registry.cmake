# The registry rows of the sample component, for an installer package: the
# keys and values its DllRegisterServer writes, derived from the component's
# own IDL (the registered library, its coclasses and dual interfaces), so
# that the package and the DLL describe the same classes. A test registers
# the installed DLL with regsvr32 and compares the two key by key.
#
# corvex_component_registry(OUT idl FILE_ID file-id FOLDER folder-property
#                           TYPELIB_KEY win32|win64)
# Sets OUT to the <RegistryValue> rows (WiX) for one bitness: FILE_ID is the
# File element of the DLL, FOLDER the directory property of its folder.
function(corvex_component_registry out idl)
  cmake_parse_arguments(A "" "FILE_ID;FOLDER;TYPELIB_KEY" "" ${ARGN})
  file(READ ${idl} text)
  # Each definition's attribute list, [...] before "library", "coclass" or
  # "interface" and its name. The brackets become ` and ~ first: square
  # brackets would keep CMake from splitting the list of matches.
  string(REPLACE "[" "`" text "${text}")
  string(REPLACE "]" "~" text "${text}")
  string(REGEX MATCHALL "`[^`~]*~[ \n]*(library|coclass|interface) [A-Za-z0-9_]+" definitions "${text}")
  set(libid "")
  set(classes "")
  set(interfaces "")
  foreach(d ${definitions})
    string(REGEX MATCH "~[ \n]*(library|coclass|interface) ([A-Za-z0-9_]+)" _ "${d}")
    set(kind ${CMAKE_MATCH_1})
    set(name ${CMAKE_MATCH_2})
    # A coclass's "[default] interface I..." names an interface defined
    # elsewhere: only definitions carry a uuid.
    if(NOT d MATCHES "uuid\\(([0-9A-Fa-f-]+)\\)")
      continue()
    endif()
    string(TOUPPER "{${CMAKE_MATCH_1}}" uuid)
    set(help "")
    if(d MATCHES "helpstring\\(\"([^\"]*)\"\\)")
      set(help "${CMAKE_MATCH_1}")
    endif()
    if(kind STREQUAL "library")
      set(libid ${uuid})
      set(library_help "${help}")
      string(REGEX MATCH "version\\(([0-9.]+)\\)" _ "${d}")
      set(version ${CMAKE_MATCH_1})
    elseif(kind STREQUAL "coclass")
      list(APPEND classes "${uuid}|${name}")
      set(help_${name} "${help}")
    else()
      list(APPEND interfaces "${uuid}|${name}")
    endif()
  endforeach()
  if(libid STREQUAL "" OR version STREQUAL "" OR classes STREQUAL "")
    message(FATAL_ERROR "${idl}: no library with its version and classes")
  endif()
  set(file "[#${A_FILE_ID}]")
  set(psoa "{00020424-0000-0000-C000-000000000046}")
  set(rows "")
  # One value: the key, the value's name ("" for the key's default value,
  # "*" for an empty key) and its text.
  function(row key name value)
    set(named "")
    if(NOT name STREQUAL "")
      set(named " Name=\"${name}\"")
    endif()
    set(rows "${rows}  <RegistryValue Root=\"HKCR\" Key=\"${key}\"${named} Value=\"${value}\" Type=\"string\" />\n"
        PARENT_SCOPE)
  endfunction()

  # Classes: the help string is the description; the name gives the
  # ProgID Corvex.<name>, whose version 1 is Corvex.<name>.1.
  foreach(c ${classes})
    string(REPLACE "|" ";" c "${c}")
    list(GET c 0 clsid)
    list(GET c 1 name)
    set(description "${help_${name}}")
    set(progid "Corvex.${name}")
    set(key "CLSID\\${clsid}")
    row("${key}" "" "${description}")
    row("${key}\\InprocServer32" "" "${file}")
    row("${key}\\InprocServer32" "ThreadingModel" "Both")
    row("${key}\\ProgID" "" "${progid}.1")
    row("${key}\\Programmable" "*" "")
    row("${key}\\TypeLib" "" "${libid}")
    row("${key}\\Version" "" "${version}")
    row("${key}\\VersionIndependentProgID" "" "${progid}")
    # Clients of the other bitness get the object from the platform's
    # surrogate: the class names its AppID, whose DllSurrogate is empty.
    row("${key}" "AppID" "${clsid}")
    row("AppID\\${clsid}" "" "${description}")
    row("AppID\\${clsid}" "DllSurrogate" "")
    row("${progid}" "" "${description}")
    row("${progid}\\CLSID" "" "${clsid}")
    row("${progid}\\CurVer" "" "${progid}.1")
    row("${progid}.1" "" "${description}")
    row("${progid}.1\\CLSID" "" "${clsid}")
  endforeach()

  # The library's interfaces, marshalled by the platform's Automation
  # marshaller through the type library.
  foreach(i ${interfaces})
    string(REPLACE "|" ";" i "${i}")
    list(GET i 0 iid)
    list(GET i 1 name)
    set(key "Interface\\${iid}")
    row("${key}" "" "${name}")
    row("${key}\\ProxyStubClsid" "" "${psoa}")
    row("${key}\\ProxyStubClsid32" "" "${psoa}")
    row("${key}\\TypeLib" "" "${libid}")
    row("${key}\\TypeLib" "Version" "${version}")
  endforeach()

  set(key "TypeLib\\${libid}\\${version}")
  row("${key}" "" "${library_help}")
  row("${key}\\0\\${A_TYPELIB_KEY}" "" "${file}")
  row("${key}\\FLAGS" "" "8")
  row("${key}\\HELPDIR" "" "[${A_FOLDER}]")
  set(${out} "${rows}" PARENT_SCOPE)
endfunction()
