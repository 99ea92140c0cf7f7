# Says how far the host stub is from growing by a whole page: run after each link of selfextract.
#
#   cmake -DSTUB=FILE -P page_room.cmake
#
# The linker ends the read-only RELRO part of the data segment on a 4 KB page boundary. The data
# segment begins in the file right behind the code and read-only data, at the offset that puts
# the RELRO part's end on that boundary, so when code, read-only data and RELRO together pass a
# boundary, the file gains nearly 4 KB of padding at once. This prints how many bytes they may
# still grow by before that happens (or by how much they already passed it). A note, not a limit:
# it never fails the build.

function(read_le data offset size out)
  math(EXPR hex_start "${offset} * 2")
  math(EXPR hex_length "${size} * 2")
  string(SUBSTRING "${data}" ${hex_start} ${hex_length} bytes)
  set(value "")
  foreach(i RANGE 0 ${hex_length} 2)
    if(i LESS hex_length)
      string(SUBSTRING "${bytes}" ${i} 2 byte)
      set(value "${byte}${value}")
    endif()
  endforeach()
  math(EXPR value "0x${value}")
  set(${out} ${value} PARENT_SCOPE)
endfunction()

file(READ "${STUB}" elf_header LIMIT 64 HEX)
string(SUBSTRING "${elf_header}" 0 12 ident)
if(NOT ident STREQUAL "7f454c460201")  # ELF, 64-bit, little-endian
  return()
endif()
read_le("${elf_header}" 32 8 header_offset)
read_le("${elf_header}" 54 2 header_size)
read_le("${elf_header}" 56 2 header_count)
math(EXPR headers_bytes "${header_size} * ${header_count}")
file(READ "${STUB}" headers OFFSET ${header_offset} LIMIT ${headers_bytes} HEX)

set(code_end "")
set(relro_bytes 0)
math(EXPR last "${header_count} - 1")
foreach(i RANGE 0 ${last})
  math(EXPR at "${i} * ${header_size}")
  read_le("${headers}" ${at} 4 type)
  math(EXPR offset_at "${at} + 8")
  math(EXPR file_size_at "${at} + 32")
  math(EXPR memory_size_at "${at} + 40")
  if(type EQUAL 1 AND code_end STREQUAL "")  # the first PT_LOAD: headers, code, read-only data
    read_le("${headers}" ${offset_at} 8 offset)
    read_le("${headers}" ${file_size_at} 8 file_size)
    math(EXPR code_end "${offset} + ${file_size}")
  elseif(type EQUAL 1685382482)  # PT_GNU_RELRO
    read_le("${headers}" ${memory_size_at} 8 relro_bytes)
  endif()
endforeach()
if(code_end STREQUAL "")
  return()
endif()

math(EXPR page_end "(${code_end} + 4095) / 4096 * 4096")
# Only the RELRO part's last, partial page is placed against the code's last page.
math(EXPR room "${page_end} - ${relro_bytes} % 4096 - ${code_end}")
file(SIZE "${STUB}" stub_bytes)
get_filename_component(stub_name "${STUB}" NAME)
if(room LESS 0)
  math(EXPR past "0 - ${room}")
  message(STATUS "${stub_name}: ${stub_bytes} bytes; code, read-only data and RELRO are ${past} "
                 "bytes past a 4 KB page, which costs the file a page of padding")
else()
  message(STATUS "${stub_name}: ${stub_bytes} bytes; code, read-only data and RELRO may grow by ${room} "
                 "bytes before the file grows by a 4 KB page")
endif()
