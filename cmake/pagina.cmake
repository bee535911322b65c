# La página: interfaz_escritorio/pagina.html con sus hojas (estilos/) y guiones
# (guiones/) se ensambla al compilar en un solo documento, que queda en
# ${CMAKE_BINARY_DIR}/interfaz_escritorio/index.html para revisarlo y dentro del
# programa como `ridazer::remoto::pagina_incrustada()`. Se vuelve a ensamblar
# cuando cambia cualquier archivo de interfaz_escritorio/.
find_program(RIDAZER_PYTHON3 NAMES python3 HINTS /usr/bin REQUIRED)
file(GLOB_RECURSE RIDAZER_PAGINA_FUENTES CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/interfaz_escritorio/*)
set(RIDAZER_PAGINA_HTML ${CMAKE_BINARY_DIR}/interfaz_escritorio/index.html)
set(RIDAZER_PAGINA_CPP ${CMAKE_BINARY_DIR}/generado/pagina_incrustada.cpp)
set(RIDAZER_PAGINA_SELLO ${CMAKE_BINARY_DIR}/generado/pagina.sello)
add_custom_command(
  OUTPUT ${RIDAZER_PAGINA_SELLO}
  BYPRODUCTS ${RIDAZER_PAGINA_HTML} ${RIDAZER_PAGINA_CPP}
  COMMAND ${RIDAZER_PYTHON3} ${CMAKE_SOURCE_DIR}/scripts/ensamblar_pagina.py
          --fuentes ${CMAKE_SOURCE_DIR}/interfaz_escritorio
          --html ${RIDAZER_PAGINA_HTML}
          --cpp ${RIDAZER_PAGINA_CPP}
          --sello ${RIDAZER_PAGINA_SELLO}
  DEPENDS ${RIDAZER_PAGINA_FUENTES} ${CMAKE_SOURCE_DIR}/scripts/ensamblar_pagina.py
  COMMENT "Ensamblando la página (interfaz_escritorio/)"
  VERBATIM)
add_custom_target(ridazer_pagina DEPENDS ${RIDAZER_PAGINA_SELLO})
target_sources(ridazer_remoto PRIVATE ${RIDAZER_PAGINA_CPP})
add_dependencies(ridazer_remoto ridazer_pagina)
