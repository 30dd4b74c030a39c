# Layering: a library may include headers only from its own folder and from the folders of the
# libraries it links (directly or through them). velmo_library records each library's folder;
# velmo_check_layers, run once every folder has been added, writes down what each folder may reach,
# and cmake/check_layers.cmake reads the #include lines of every library's sources and of the
# headers in its folder at build time: an include that reaches a folder the library does not link
# fails the build before any library is compiled.
#
# velmo_layer_exports(TARGET HEADERS...): an interface target that stands for some headers of a
# folder only; linking it allows those headers and no other header of that folder.

function(velmo_layer_folder target)
  # The folder of the library's sources (app/module for the module, though app/ lists them).
  get_target_property(sources ${target} SOURCES)
  set(where ${CMAKE_CURRENT_SOURCE_DIR})
  if(sources)
    list(GET sources 0 first)
    get_filename_component(first ${first} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    get_filename_component(where ${first} DIRECTORY)
  endif()
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${where})
  set_property(TARGET ${target} PROPERTY VELMO_LAYER_FOLDER ${folder})
  set_property(GLOBAL APPEND PROPERTY VELMO_LAYER_TARGETS ${target})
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

function(velmo_check_layers)
  get_property(targets GLOBAL PROPERTY VELMO_LAYER_TARGETS)
  # Every folder that some library owns, longest first so that "app/module" wins over "app".
  set(folders)
  foreach(target IN LISTS targets)
    get_target_property(folder ${target} VELMO_LAYER_FOLDER)
    list(APPEND folders ${folder})
  endforeach()
  list(REMOVE_DUPLICATES folders)
  list(SORT folders ORDER DESCENDING)

  set(rules "set(VELMO_LAYER_ROOT \"${PROJECT_SOURCE_DIR}\")\nset(VELMO_LAYER_FOLDERS \"${folders}\")\n")
  set(allFiles)
  set(index 0)
  foreach(folder IN LISTS folders)
    # What the libraries of this folder may reach: their own folder, the folders they link whole,
    # and the single headers of the export targets they link.
    set(allowed ${folder})
    set(headers)
    set(files)
    foreach(target IN LISTS targets)
      get_target_property(own ${target} VELMO_LAYER_FOLDER)
      if(NOT own STREQUAL folder)
        continue()
      endif()
      get_target_property(sources ${target} SOURCES)
      if(sources)
        foreach(source IN LISTS sources)
          get_target_property(sourceDir ${target} SOURCE_DIR)
          get_filename_component(source ${source} ABSOLUTE BASE_DIR ${sourceDir})
          if(source MATCHES "\\.(h|cpp|c)$" AND EXISTS ${source})
            list(APPEND files ${source})
          endif()
        endforeach()
      endif()
      _velmo_layer_closure(${target} closure)
      foreach(linked IN LISTS closure)
        get_target_property(linkedFolder ${linked} VELMO_LAYER_FOLDER)
        if(NOT linkedFolder)
          continue()
        endif()
        get_target_property(only ${linked} VELMO_LAYER_HEADERS)
        if(only)
          foreach(header IN LISTS only)
            list(APPEND headers ${linkedFolder}/${header})
          endforeach()
        else()
          list(APPEND allowed ${linkedFolder})
        endif()
      endforeach()
    endforeach()
    file(GLOB folderHeaders ${PROJECT_SOURCE_DIR}/${folder}/*.h)
    list(APPEND files ${folderHeaders})
    list(REMOVE_DUPLICATES files)
    list(REMOVE_DUPLICATES allowed)
    list(APPEND allFiles ${files})
    string(APPEND rules "set(VELMO_LAYER_${index}_FILES \"${files}\")\n"
           "set(VELMO_LAYER_${index}_ALLOWED \"${allowed}\")\nset(VELMO_LAYER_${index}_HEADERS \"${headers}\")\n")
    math(EXPR index "${index} + 1")
  endforeach()
  string(APPEND rules "set(VELMO_LAYER_COUNT ${index})\n")
  file(WRITE ${CMAKE_BINARY_DIR}/layers/rules.cmake "${rules}")

  # Checked at every build in which a checked file changed; every library waits for it.
  set(stamp ${CMAKE_BINARY_DIR}/layers/checked.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DRULES=${CMAKE_BINARY_DIR}/layers/rules.cmake -P ${PROJECT_SOURCE_DIR}/cmake/check_layers.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${allFiles} ${CMAKE_BINARY_DIR}/layers/rules.cmake ${PROJECT_SOURCE_DIR}/cmake/check_layers.cmake
    COMMENT "Checking that every include stays within what its library links"
    VERBATIM)
  add_custom_target(velmo_layers ALL DEPENDS ${stamp})
  foreach(target IN LISTS targets)
    add_dependencies(${target} velmo_layers)
  endforeach()
endfunction()
