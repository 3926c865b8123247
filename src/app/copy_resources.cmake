# Copies the shipped resources (config.json, tessdata/) beside the program.
if(EXISTS ${SRC}/config.json)
  file(COPY ${SRC}/config.json DESTINATION ${DST})
endif()
if(IS_DIRECTORY ${SRC}/tessdata)
  file(COPY ${SRC}/tessdata DESTINATION ${DST})
endif()
