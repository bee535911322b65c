/* __INYECCION_BIBLIOTECA_NATIVA__ */
(function () {
  var puerto = window.PUERTO_RIDAZER_NATIVO || 8443;
  var biblioteca = window.BIBLIOTECA_INICIAL || {};
  var estado = document.getElementById('estado-conexion');
  if (estado) {
    estado.textContent = 'Puerto ' + puerto + ' · ' + (biblioteca.total_pistas || 0) + ' pistas';
  }
})();
