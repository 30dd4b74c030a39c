# Layering: a library may include headers only from its own folder and from the folders of the
# libraries it links (directly or through them). A test or fuzz program likewise: its own folder
# (engine/tests, a folder apart from the library's engine/) and what it links; another folder's
# tests reach a test folder's headers only through its velmo_test_fixtures target.
# velmo_library and velmo_tests record each folder; velmo_check_layers, run once every folder has
# been added, writes down what each may reach, and cmake/check_layers.cmake reads the #include
# lines of their sources and of the headers in their folders at build time: an include that
# reaches a folder not linked fails the build before anything is compiled.
#
# velmo_layer_exports(TARGET HEADERS...): an interface target that stands for some headers of a
# folder only; linking it allows those headers and no other header of that folder.

set(VELMO_LAYER_CHECK ${CMAKE_CURRENT_LIST_DIR}/check_layers.cmake)

# The folder of the target's sources (app/module for the module, though app/ lists them).
function(_velmo_layer_home target list)
  get_target_property(sources ${target} SOURCES)
  set(where ${CMAKE_CURRENT_SOURCE_DIR})
  if(sources)
    list(GET sources 0 first)
    get_filename_component(first ${first} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    get_filename_component(where ${first} DIRECTORY)
  endif()
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${where})
  set_property(TARGET ${target} PROPERTY VELMO_LAYER_FOLDER ${folder})
  set_property(GLOBAL APPEND PROPERTY ${list} ${target})
endfunction()

function(velmo_layer_folder target)
  _velmo_layer_home(${target} VELMO_LAYER_TARGETS)
endfunction()

# velmo_layer_program(TARGET KIND): a test or fuzz program, held to the same rules on its own;
# KIND names it in the check's messages ("test program").
function(velmo_layer_program target kind)
  _velmo_layer_home(${target} VELMO_LAYER_PROGRAMS)
  set_property(TARGET ${target} PROPERTY VELMO_LAYER_KIND ${kind})
endfunction()

function(velmo_layer_exports target)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set_property(TARGET ${target} PROPERTY VELMO_LAYER_FOLDER ${folder})
  set_property(TARGET ${target} PROPERTY VELMO_LAYER_HEADERS ${ARGN})
endfunction()

# The targets whose headers `target` may include: itself, what it links, and what those pass on
# to their users (a library's private links stay its own).
function(_velmo_layer_closure target out)
  set(seen ${target})
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue current)
    get_target_property(type ${current} TYPE)
    set(links)
    if(current STREQUAL target AND NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${current} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(usage ${current} INTERFACE_LINK_LIBRARIES)
    if(usage)
      list(APPEND links ${usage})
    endif()
    foreach(link IN LISTS links)
      if(TARGET ${link} AND NOT link IN_LIST seen)
        list(APPEND seen ${link})
        list(APPEND queue ${link})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# The written sources of `target` into `outFiles` (a generated one may come from a tool that itself
# waits for this check).
function(_velmo_layer_sources target outFiles)
  set(found)
  get_target_property(sources ${target} SOURCES)
  get_target_property(sourceDir ${target} SOURCE_DIR)
  foreach(source IN LISTS sources)
    get_filename_component(source ${source} ABSOLUTE BASE_DIR ${sourceDir})
    string(FIND "${source}" "${CMAKE_BINARY_DIR}/" generated)
    if(source MATCHES "\\.(h|cpp|c)$" AND EXISTS ${source} AND NOT generated EQUAL 0)
      list(APPEND found ${source})
    endif()
  endforeach()
  set(${outFiles} ${found} PARENT_SCOPE)
endfunction()

# What `target` may reach through its links: whole folders onto `outAllowed`, the single headers
# of the export targets it links onto `outHeaders`.
function(_velmo_layer_reach target outAllowed outHeaders)
  set(folders ${${outAllowed}})
  set(singles ${${outHeaders}})
  _velmo_layer_closure(${target} closure)
  foreach(linked IN LISTS closure)
    get_target_property(linkedFolder ${linked} VELMO_LAYER_FOLDER)
    if(NOT linkedFolder)
      continue()
    endif()
    get_target_property(only ${linked} VELMO_LAYER_HEADERS)
    if(only)
      foreach(header IN LISTS only)
        list(APPEND singles ${linkedFolder}/${header})
      endforeach()
    else()
      list(APPEND folders ${linkedFolder})
    endif()
  endforeach()
  set(${outAllowed} ${folders} PARENT_SCOPE)
  set(${outHeaders} ${singles} PARENT_SCOPE)
endfunction()

# Appends the rules of one library folder or program to `rules`: its files (with the headers of
# `folder`) may reach `allowed`, `folder` and `headers`.
macro(_velmo_layer_rule)
  list(APPEND allowed ${folder})
  file(GLOB folderHeaders ${PROJECT_SOURCE_DIR}/${folder}/*.h)
  list(APPEND files ${folderHeaders})
  list(REMOVE_DUPLICATES files)
  list(REMOVE_DUPLICATES allowed)
  list(REMOVE_DUPLICATES headers)
  list(APPEND allFiles ${files})
  string(APPEND rules "set(VELMO_LAYER_${index}_FILES \"${files}\")\n"
         "set(VELMO_LAYER_${index}_ALLOWED \"${allowed}\")\nset(VELMO_LAYER_${index}_HEADERS \"${headers}\")\n"
         "set(VELMO_LAYER_${index}_KIND \"${kind}\")\n")
  math(EXPR index "${index} + 1")
endmacro()

function(velmo_check_layers)
  get_property(targets GLOBAL PROPERTY VELMO_LAYER_TARGETS)
  get_property(programs GLOBAL PROPERTY VELMO_LAYER_PROGRAMS)
  # Every folder that some library or program owns, longest first so that "app/module" wins over
  # "app" and "engine/tests" over "engine".
  set(libraryFolders)
  foreach(target IN LISTS targets)
    get_target_property(folder ${target} VELMO_LAYER_FOLDER)
    list(APPEND libraryFolders ${folder})
  endforeach()
  list(REMOVE_DUPLICATES libraryFolders)
  set(folders ${libraryFolders})
  foreach(program IN LISTS programs)
    get_target_property(folder ${program} VELMO_LAYER_FOLDER)
    list(APPEND folders ${folder})
  endforeach()
  list(REMOVE_DUPLICATES folders)
  list(SORT folders ORDER DESCENDING)

  set(rules "set(VELMO_LAYER_ROOT \"${PROJECT_SOURCE_DIR}\")\nset(VELMO_LAYER_FOLDERS \"${folders}\")\n")
  set(allFiles)
  set(index 0)
  # The libraries of a folder share its rules.
  set(kind library)
  foreach(folder IN LISTS libraryFolders)
    set(allowed)
    set(headers)
    set(files)
    foreach(target IN LISTS targets)
      get_target_property(own ${target} VELMO_LAYER_FOLDER)
      if(own STREQUAL folder)
        _velmo_layer_sources(${target} sources)
        list(APPEND files ${sources})
        _velmo_layer_reach(${target} allowed headers)
      endif()
    endforeach()
    _velmo_layer_rule()
  endforeach()
  # Each program on its own: a source it builds from another program's folder is held to the
  # program's rules, so the header beside it comes through that folder's test fixtures.
  foreach(program IN LISTS programs)
    get_target_property(folder ${program} VELMO_LAYER_FOLDER)
    get_target_property(kind ${program} VELMO_LAYER_KIND)
    set(allowed)
    set(headers)
    _velmo_layer_sources(${program} files)
    _velmo_layer_reach(${program} allowed headers)
    _velmo_layer_rule()
  endforeach()
  list(REMOVE_DUPLICATES allFiles)
  string(APPEND rules "set(VELMO_LAYER_COUNT ${index})\n")
  file(WRITE ${CMAKE_BINARY_DIR}/layers/rules.cmake "${rules}")

  # Checked at every build in which a checked file changed; every library and program waits for it.
  set(stamp ${CMAKE_BINARY_DIR}/layers/checked.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DRULES=${CMAKE_BINARY_DIR}/layers/rules.cmake -P ${VELMO_LAYER_CHECK}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${allFiles} ${CMAKE_BINARY_DIR}/layers/rules.cmake ${VELMO_LAYER_CHECK}
    COMMENT "Checking that every include stays within what its library or program links"
    VERBATIM)
  add_custom_target(velmo_layers ALL DEPENDS ${stamp})
  foreach(target IN LISTS targets programs)
    add_dependencies(${target} velmo_layers)
  endforeach()
endfunction()
