# The Corvex developer kit for CMake. find_package(Corvex) gives imported
# targets for the run-time DLLs that components and applications link
# against, with the kit's headers:
#
#   Corvex::varcon     the COM data-conversion library
#   Corvex::plv        the standalone graphics runtime
#   Corvex::libka, Corvex::libplx, Corvex::libyt, Corvex::libtorun,
#   Corvex::libvkgcl, Corvex::gwi_plv, Corvex::pf_plv, Corvex::hardcopy_plv,
#   Corvex::oxd_mi_plv, Corvex::libvkservices   the host libraries
#
# The import libraries are mingw-w64's (lib/x86 for 32-bit builds, lib/x64
# for 64-bit ones, chosen by the compiler's pointer size); other toolchains
# make theirs from the .def files in def/. CORVEX_SDK_DIR is the kit's
# folder, CORVEX_INCLUDE_DIR its headers.
cmake_minimum_required(VERSION 3.20)

get_filename_component(CORVEX_SDK_DIR "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(CORVEX_INCLUDE_DIR "${CORVEX_SDK_DIR}/include")
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(_corvex_arch x64)
else()
  set(_corvex_arch x86)
endif()
set(_corvex_libs "${CORVEX_SDK_DIR}/lib/${_corvex_arch}")
if(NOT EXISTS "${_corvex_libs}/varcon.dll.a")
  set(Corvex_FOUND FALSE)
  set(Corvex_NOT_FOUND_MESSAGE "this kit has no ${_corvex_arch} import libraries (${_corvex_libs})")
  return()
endif()

set(_corvex_host libka libplx libyt libtorun libvkgcl gwi_plv pf_plv hardcopy_plv oxd_mi_plv libvkservices)
foreach(_corvex_name ${_corvex_host} varcon plv)
  if(NOT TARGET Corvex::${_corvex_name})
    add_library(Corvex::${_corvex_name} UNKNOWN IMPORTED)
    set_target_properties(Corvex::${_corvex_name} PROPERTIES
      IMPORTED_LOCATION "${_corvex_libs}/${_corvex_name}.dll.a"
      INTERFACE_INCLUDE_DIRECTORIES "${CORVEX_INCLUDE_DIR}"
      INTERFACE_COMPILE_DEFINITIONS "_WIN32_WINNT=0x0601;WINVER=0x0601")
  endif()
endforeach()
# What the headers of the two run-time libraries bring in.
set_property(TARGET Corvex::varcon PROPERTY INTERFACE_LINK_LIBRARIES Corvex::libka ole32 oleaut32 uuid)
set_property(TARGET Corvex::plv PROPERTY INTERFACE_LINK_LIBRARIES Corvex::libka user32)

unset(_corvex_arch)
unset(_corvex_libs)
unset(_corvex_host)
unset(_corvex_name)
set(Corvex_FOUND TRUE)
