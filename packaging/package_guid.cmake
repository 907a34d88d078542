# corvex_package_guid(OUT ARCH NAME): the GUID of a package component that
# has no key file (the installer needs an explicit one), derived from the
# package and the component's name, so that every build of the same package
# gives the same GUID.
function(corvex_package_guid out arch name)
  string(UUID guid NAMESPACE 6BA7B811-9DAD-11D1-80B4-00C04FD430C8 NAME "corvex-runtime ${arch} ${name}" TYPE SHA1 UPPER)
  set(${out} ${guid} PARENT_SCOPE)
endfunction()
