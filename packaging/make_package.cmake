# Builds a Windows Installer package with wixl from the build's own install
# rules: each feature is an install component, installed into a staging
# folder of its own, and every staged file becomes a package component of
# that feature. The package therefore holds exactly what the installation
# into dist/ holds.
#
#   cmake -DWIXL=... -DTEMPLATE=corvex-runtime.wxs.in -DWORK=<folder>
#         -DOUTPUT=<package.msi> -DARCH=x86|x64 -DVERSION=x.y.z
#         -DSIDES="<side>;..." -DFEATURES="Runtime;HostStandIns;Samples;DevKit"
#         -DREGISTRY_FILE=<rows>.wxi-part -DREGISTERED_FILE=corvexdemo.dll
#         -P make_package.cmake
#
# A side is "build-folder|root-directory-id|win64 (yes or no)|name|features"
# (features separated by commas; the registered DLL's file is
# "<REGISTERED_FILE>.<name>"): the x86 package has one side, the x64
# package three (the 32-bit build's files into the 32-bit Program Files
# folder and registry view, the 64-bit build's into the 64-bit ones, and
# the developer kit of both into the 64-bit folder). Sides with the same
# root share its folder. The generated source, <WORK>/package.wxs, stays beside
# the staged files, so that a package of another version can be made from
# the same files: wixl -D ProductVersion=x.y.z -o other.msi package.wxs,
# run in <WORK>.
cmake_minimum_required(VERSION 3.20)

foreach(v WIXL TEMPLATE WORK OUTPUT ARCH VERSION SIDES FEATURES REGISTRY_FILE REGISTERED_FILE)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "make_package.cmake: ${v} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK}/stage)
file(MAKE_DIRECTORY ${WORK}/stage)

include(${CMAKE_CURRENT_LIST_DIR}/package_guid.cmake)

# An identifier for WiX from a path: letters, digits, '_' and '.'.
function(wix_id out prefix text)
  string(MD5 hash "${text}")
  string(SUBSTRING ${hash} 0 20 hash)
  set(${out} "${prefix}${hash}" PARENT_SCOPE)
endfunction()

file(READ ${REGISTRY_FILE} registry_rows_all)
set(features_xml "")
foreach(feature ${FEATURES})
  set(refs_${feature} "")
endforeach()
set(directories_xml "")
set(side_index 0)

foreach(side ${SIDES})
  string(REPLACE "|" ";" parts "${side}")
  list(GET parts 0 build)
  list(GET parts 1 root)
  list(GET parts 2 win64)
  list(GET parts 3 suffix)
  list(GET parts 4 side_features)
  string(REPLACE "," ";" side_features "${side_features}")
  set(stage ${WORK}/stage/side${side_index})
  math(EXPR side_index "${side_index} + 1")

  # Stage each feature's files and note which feature owns which file.
  set(all_files "")
  foreach(feature ${side_features})
    execute_process(COMMAND ${CMAKE_COMMAND} --install ${build} --prefix ${stage}/${feature} --component ${feature}
                    OUTPUT_QUIET RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "installing the component ${feature} of ${build} failed")
    endif()
    file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${stage}/${feature} ${stage}/${feature}/*)
    list(SORT files)
    foreach(f ${files})
      if(DEFINED owner_${suffix}_${f})
        message(FATAL_ERROR "${f} belongs to two features")
      endif()
      # A file an earlier side put into the same folder (the kit's headers
      # from both builds) is packaged once; it must be the same file.
      if(DEFINED placed_${root}_${f})
        file(SHA256 ${placed_${root}_${f}} earlier)
        file(SHA256 ${stage}/${feature}/${f} this)
        if(NOT earlier STREQUAL this)
          message(FATAL_ERROR "${f} differs between the builds that put it into ${root}")
        endif()
        continue()
      endif()
      set(placed_${root}_${f} ${stage}/${feature}/${f})
      set(owner_${suffix}_${f} ${feature})
      list(APPEND all_files ${f})
    endforeach()
  endforeach()
  list(SORT all_files)

  # Folders, from the top of the installation down; each holds its files'
  # components and one that removes it on uninstall (the installer removes
  # only folders it is told to).
  set(folders ".")
  foreach(f ${all_files})
    get_filename_component(d ${f} DIRECTORY)
    while(NOT d STREQUAL "")
      list(APPEND folders ${d})
      get_filename_component(d ${d} DIRECTORY)
    endwhile()
  endforeach()
  list(REMOVE_DUPLICATES folders)
  list(SORT folders)

  # Emits the Directory element of folder d with its components and its
  # subfolders, recursively, into the variable xml.
  function(emit_folder d indent)
    if(d STREQUAL ".")
      set(id ${root})
      set(children_prefix "")
    else()
      wix_id(id "D" "${suffix}/${d}")
      get_filename_component(name ${d} NAME)
      string(APPEND xml "${indent}<Directory Id=\"${id}\" Name=\"${name}\">\n")
      set(children_prefix "${d}/")
    endif()
    set(inner "${indent}  ")
    # The folder's own files.
    set(first_feature "")
    foreach(f ${all_files})
      get_filename_component(fd ${f} DIRECTORY)
      if(fd STREQUAL "")
        set(fd ".")
      endif()
      if(NOT fd STREQUAL d)
        continue()
      endif()
      get_filename_component(name ${f} NAME)
      set(feature ${owner_${suffix}_${f}})
      if(first_feature STREQUAL "")
        set(first_feature ${feature})
      endif()
      if(name STREQUAL REGISTERED_FILE AND d STREQUAL ".")
        set(file_id "${name}.${suffix}")
      else()
        wix_id(file_id "F" "${suffix}/${f}")
      endif()
      file(RELATIVE_PATH source ${WORK} ${stage}/${feature}/${f})
      string(APPEND xml "${inner}<Component Id=\"C${file_id}\" Guid=\"*\" Win64=\"${win64}\">\n")
      string(APPEND xml "${inner}  <File Id=\"${file_id}\" Name=\"${name}\" Source=\"${source}\" KeyPath=\"yes\" />\n")
      if(name STREQUAL REGISTERED_FILE AND d STREQUAL ".")
        # The component's registration, as its DllRegisterServer writes it.
        string(REGEX MATCH "<!-- side ${suffix} -->\n(.*)<!-- end ${suffix} -->" _ "${registry_rows_all}")
        string(APPEND xml "${CMAKE_MATCH_1}")
      endif()
      string(APPEND xml "${inner}</Component>\n")
      set(refs_${feature} "${refs_${feature}}      <ComponentRef Id=\"C${file_id}\" />\n")
    endforeach()
    # The folder's removal belongs to the feature of its first file, or of
    # the first file below it (the run-time files for the top folder, which
    # every installation has).
    if(first_feature STREQUAL "" AND NOT d STREQUAL ".")
      foreach(f ${all_files})
        string(FIND "${f}" "${d}/" at)
        if(at EQUAL 0)
          set(first_feature ${owner_${suffix}_${f}})
          break()
        endif()
      endforeach()
    endif()
    if(first_feature STREQUAL "" OR d STREQUAL ".")
      list(GET FEATURES 0 first_feature)
    endif()
    corvex_package_guid(guid ${ARCH} "${suffix} remove ${d}")
    wix_id(remove_id "R" "${suffix}/${d}")
    string(APPEND xml "${inner}<Component Id=\"${remove_id}\" Guid=\"${guid}\" Win64=\"${win64}\">\n")
    string(APPEND xml "${inner}  <RemoveFolder Id=\"${remove_id}\" On=\"uninstall\" />\n")
    string(APPEND xml "${inner}</Component>\n")
    set(refs_${first_feature} "${refs_${first_feature}}      <ComponentRef Id=\"${remove_id}\" />\n")
    # Subfolders.
    foreach(sub ${folders})
      if(sub STREQUAL ".")
        continue()
      endif()
      get_filename_component(parent ${sub} DIRECTORY)
      if(parent STREQUAL "")
        set(parent ".")
      endif()
      if(parent STREQUAL d)
        emit_folder(${sub} "${inner}")
      endif()
    endforeach()
    if(NOT d STREQUAL ".")
      string(APPEND xml "${indent}</Directory>\n")
    endif()
    set(xml "${xml}" PARENT_SCOPE)
    foreach(feature ${FEATURES})
      set(refs_${feature} "${refs_${feature}}" PARENT_SCOPE)
    endforeach()
  endfunction()

  set(xml "")
  emit_folder("." "            ")
  set(files_${root} "${files_${root}}${xml}")
endforeach()

foreach(feature ${FEATURES})
  set(FEATURE_${feature} "${refs_${feature}}")
endforeach()
set(PRODUCT_VERSION ${VERSION})
configure_file(${TEMPLATE} ${WORK}/package.wxs @ONLY)

file(REMOVE ${OUTPUT})
execute_process(COMMAND ${WIXL} -a ${ARCH} -D ProductVersion=${VERSION} -o ${OUTPUT} package.wxs
                WORKING_DIRECTORY ${WORK} RESULT_VARIABLE failed ERROR_VARIABLE complaints)
# wixl only warns about what it does not understand: any word on its
# standard error is a fault of the package source.
if(failed OR NOT complaints STREQUAL "")
  file(REMOVE ${OUTPUT})
  message(FATAL_ERROR "wixl failed (${failed}):\n${complaints}")
endif()
