# Each public header compiles as the only include of a file, under the
# warnings of a careful user's project, with each compiler and standard given.
#
#   cmake -D COMPILERS=<c++|...> -D STANDARDS=<17|20> -D HEADERS=<h|...>
#         -D INCLUDE_DIRS=<dir|...> -D WORK_DIR=<dir> -P headers_alone.cmake

foreach(list IN ITEMS COMPILERS STANDARDS HEADERS INCLUDE_DIRS)
    string(REPLACE "|" ";" ${list} "${${list}}")
endforeach()

set(warnings -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Werror)
set(include_flags "")
foreach(directory IN LISTS INCLUDE_DIRS)
    list(APPEND include_flags -I${directory})
endforeach()
file(MAKE_DIRECTORY ${WORK_DIR})

set(failures "")
set(count 0)
foreach(compiler IN LISTS COMPILERS)
    foreach(standard IN LISTS STANDARDS)
        foreach(header IN LISTS HEADERS)
            string(MAKE_C_IDENTIFIER ${header} name)
            set(source ${WORK_DIR}/${name}.cpp)
            file(WRITE ${source} "#include <${header}>\n")
            execute_process(
                COMMAND ${compiler} -std=c++${standard} -fsyntax-only ${warnings} ${include_flags} ${source}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output TIMEOUT 60)
            math(EXPR count "${count} + 1")
            if(NOT status EQUAL 0)
                string(APPEND failures "\n${compiler} C++${standard} ${header}:\n${output}")
            endif()
        endforeach()
    endforeach()
endforeach()
if(failures)
    message(FATAL_ERROR "headers that do not compile alone:${failures}")
endif()
message(STATUS "${count} compilations, each header alone, without a warning")
