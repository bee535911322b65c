# La insignia integrada: scripts/dibujar_insignia.py la dibuja al compilar
# (${CMAKE_BINARY_DIR}/interfaz_escritorio/insignia_integrada.png, para verla)
# y la deja dentro del programa como `ridazer::remoto::insignia_integrada()`.
find_program(RIDAZER_PYTHON3 NAMES python3 HINTS /usr/bin REQUIRED)
set(RIDAZER_INSIGNIA_PNG ${CMAKE_BINARY_DIR}/interfaz_escritorio/insignia_integrada.png)
set(RIDAZER_INSIGNIA_CPP ${CMAKE_BINARY_DIR}/generado/insignia_integrada.cpp)
add_custom_command(
  OUTPUT ${RIDAZER_INSIGNIA_CPP}
  BYPRODUCTS ${RIDAZER_INSIGNIA_PNG}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/interfaz_escritorio ${CMAKE_BINARY_DIR}/generado
  COMMAND ${RIDAZER_PYTHON3} ${CMAKE_SOURCE_DIR}/scripts/dibujar_insignia.py
          --png ${RIDAZER_INSIGNIA_PNG} --cpp ${RIDAZER_INSIGNIA_CPP}
  DEPENDS ${CMAKE_SOURCE_DIR}/scripts/dibujar_insignia.py
  COMMENT "Dibujando la insignia integrada"
  VERBATIM)
target_sources(ridazer_remoto PRIVATE ${RIDAZER_INSIGNIA_CPP})
