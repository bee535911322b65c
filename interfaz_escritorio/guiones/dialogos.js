// Diálogos del marco: la consola de preferencias con sus cinco pestañas, el
// centro de ayuda por sectores, "Acerca de" y la insignia del producto con su
// cadena de direcciones de respaldo. Un diálogo es un velo `modal-overlay` con
// una caja; un clic en el velo fuera de la caja lo cierra y Escape también.

var DIRECCION_SITIO_OFICIAL = 'https://dozevovav.example.org';
var DIRECCION_INSIGNIA = API_BASE + '/api/insignia';
var DIRECCION_INSIGNIA_DIRECTA = 'http://127.0.0.1:' + PUERTO_RIDAZER + '/api/insignia';
var RUTAS_FALLBACK_INSIGNIA = [
    DIRECCION_INSIGNIA,
    'recursos/insignia/insignia_definitiva.webp',
    'recursos/insignia/insignia_definitiva.png',
    '../recursos/insignia/insignia_definitiva.webp',
    '../recursos/insignia/insignia_definitiva.png',
    'insignia_definitiva.jpg'
];

function mostrarDialogo(id, visible) {
    const el = elementoPorId(id);
    if (!el) return;
    el.classList.toggle('activo', visible);
    el.style.display = visible ? 'flex' : 'none';
}

function esClicEnVelo(ev) {
    return !!ev && ev.target === ev.currentTarget;
}

// --- Consola de preferencias ---
var PESTANAS_CONFIG = {
    acustica: { boton: 'btn-cfg-tab-acustica', panel: 'cfg-pane-acustica', entrada() { llamarSiExiste('actualizarEcuacionAcustica'); } },
    inmersivo: { boton: 'btn-cfg-tab-inmersivo', panel: 'cfg-pane-inmersivo', entrada() { llamarSiExiste('entrarPanelInmersivo'); } },
    audio: { boton: 'btn-cfg-tab-audio', panel: 'cfg-pane-audio', entrada() { } },
    biblioteca: {
        boton: 'btn-cfg-tab-bib', panel: 'cfg-pane-biblioteca',
        entrada() { llamarSiExiste('cargarCarpetasMusicaUi'); llamarSiExiste('cargarRutaCancioneroUi'); }
    },
    proveedores: { boton: 'btn-cfg-tab-prov', panel: 'cfg-pane-proveedores', entrada() { } }
};
var _configFullscreen = true;

function abrirModalConfiguracion() {
    _configFullscreen = true;
    elementoPorId('modal-config-box')?.classList.add('fullscreen-mode');
    const campo = elementoPorId('cfg-input-ruta');
    if (campo) campo.value = rutaBibliotecaActual;
    escribirTexto('cfg-num-albumes', bibliotecaAlbumes.length);
    escribirTexto('cfg-num-pistas', bibliotecaPistas.length);
    cambiarPestanaConfig('acustica');
    setTimeout(() => { try { llamarSiExiste('actualizarEcuacionAcustica'); } catch (e) { /* sin calculadora */ } }, 60);
    mostrarDialogo('modal-configuracion', true);
}

function cerrarModalConfiguracion() { mostrarDialogo('modal-configuracion', false); }
function cerrarModalConfiguracionSiFondo(ev) { if (esClicEnVelo(ev)) cerrarModalConfiguracion(); }

function conmutarPantallaCompletaConfig() {
    _configFullscreen = !_configFullscreen;
    elementoPorId('modal-config-box')?.classList.toggle('fullscreen-mode', _configFullscreen);
}

function cambiarPestanaConfig(tab) {
    for (const clave of Object.keys(PESTANAS_CONFIG)) {
        const p = PESTANAS_CONFIG[clave];
        elementoPorId(p.boton)?.classList.remove('activo');
        const panel = elementoPorId(p.panel);
        if (panel) panel.style.display = 'none';
    }
    if (!Object.prototype.hasOwnProperty.call(PESTANAS_CONFIG, tab)) return;
    const p = PESTANAS_CONFIG[tab];
    elementoPorId(p.boton)?.classList.add('activo');
    const panel = elementoPorId(p.panel);
    if (panel) panel.style.display = 'flex';
    p.entrada();
}

// Re-escanea cuando cambió la carpeta de la biblioteca; si no, solo cierra.
function guardarYAplicarConfiguracion() {
    const campo = elementoPorId('cfg-input-ruta');
    const ruta = campo ? campo.value.trim() : '';
    if (ruta !== '' && ruta !== rutaBibliotecaActual) {
        rutaBibliotecaActual = ruta;
        reescanearTodoUi();
        return;
    }
    cerrarModalConfiguracion();
}

// --- Centro de ayuda ---
function tarjetasAyuda(tarjetas) {
    return '<div class="help-feature-grid">' + tarjetas.map(([t, p]) =>
        '<div class="help-feature-card"><h4>' + t + '</h4><p>' + p + '</p></div>').join('') + '</div>';
}

function seccionAyuda(parrafos, tarjetas) {
    return '<div class="help-section-box">' + parrafos.map((p) => '<p class="help-p">' + p + '</p>').join('') +
        (tarjetas ? tarjetasAyuda(tarjetas) : '') + '</div>';
}

var HTML_ACERCA_AYUDA = '<div class="help-section-box help-acerca">' +
    '<img class="help-acerca-insignia" src="' + DIRECCION_INSIGNIA + '" alt="" onerror="this.style.display=\'none\'">' +
    '<div class="help-acerca-marca">DO ZEVOVAV</div>' +
    '<p class="help-p"><i>Cada bit del máster, tal como se grabó.</i></p>' +
    '<p class="help-p">Para coleccionistas de FLAC, melómanos con un DAC dedicado, músicos que ensayan sobre sus grabaciones y salas que quieren sonido limpio.</p>' +
    '<p class="help-p">Versión v1.0.0</p>' +
    '<button class="acerca-btn-web" onclick="abrirSitioOficial()">🌐 Sitio oficial de Do Zevovav</button></div>';

var SECTORES_AYUDA = {
    1: { titulo: '1. Colección Fonográfica & Biblioteca Audiófila', icono: '[01]', subtitulo: 'Cómo se ordena y se recorre tu discoteca.',
        html: seccionAyuda(['La vitrina agrupa los discos por intérprete o los muestra todos; el orden «Uso» pone primero lo que más escuchas. El buscador ignora acentos y mayúsculas.'],
            [['Cajón del disco', 'Un clic en un disco abre su cajón con las pistas, el libreto y los botones de cola.'],
                ['Listas & Cola', 'Los botones ➕ arman la cola; guárdala como lista para otro día.'],
                ['Carpetas', 'En Preferencias › Biblioteca de Música sumas o quitas carpetas y re-escaneas.']]) },
    2: { titulo: '2. Silicio & WASAPI Exclusivo (Bit-Perfect)', icono: '[02]', subtitulo: 'El camino de la señal hasta el DAC.',
        html: seccionAyuda(['En modo exclusivo el motor abre el dispositivo a la frecuencia del archivo y entrega las muestras sin remuestrear ni mezclar con otros sonidos del sistema.']) },
    3: { titulo: '3. Pureza Numérica en 64 bits (f64) & Procesamiento DSP', icono: '[03]', subtitulo: 'Aritmética de doble precisión en toda la cadena.',
        html: seccionAyuda(['Ecualizador, crossfeed y efectos calculan en coma flotante de 64 bits; con todo en neutro la salida es idéntica al archivo.']) },
    4: { titulo: '4. Acústica Avanzada & Convolución FIR de Fase Lineal', icono: '[04]', subtitulo: 'La sala también es parte del equipo.',
        html: seccionAyuda(['El laboratorio acústico estima los modos de la sala y la convolución FIR corrige sin alterar la fase.']) },
    5: { titulo: '5. Suite Visual de 12 Presets & Balística de Estudio', icono: '[05]', subtitulo: 'Vúmetros, osciloscopio y espectro.',
        html: seccionAyuda(['Los medidores siguen balísticas de estudio; los presets cambian colores y escalas sin tocar el audio.']) },
    6: { titulo: '6. Do Zevovav Karaoke (Karaoke & Procesamiento Vocal)', icono: '[06]', subtitulo: 'Letras sincronizadas y voz en vivo.',
        html: seccionAyuda(['La vista de letras sigue la canción verso a verso; el micrófono pasa por su propia cadena vocal.']) },
    7: { titulo: '7. Control Remoto LAN & Soberanía Móvil (Puerto 8443)', icono: '[07]', subtitulo: 'Tu teléfono como mando a distancia.',
        html: seccionAyuda(['Abre en cualquier navegador del teléfono la dirección LAN de este ordenador con el puerto 8443 (por ejemplo http://192.168.1.20:8443).',
            'La misma página controla la reproducción; el flujo FLAC del teléfono está en «/stream.flac».']) },
    8: { titulo: '8. Hardware Recomendado (Experiencia Audiófila Soberana)', icono: '[08]', subtitulo: 'Lo que conviene tener cerca.',
        html: seccionAyuda(['Un DAC USB con reloj propio, auriculares o monitores de campo cercano y una fuente de alimentación limpia rinden más que cualquier ajuste.']) },
    9: { titulo: '¿Qué es FLAC? (Free Lossless Audio Codec)', icono: '[09]', subtitulo: 'Compresión sin pérdida.',
        html: seccionAyuda(['FLAC reduce el tamaño del archivo sin descartar información: al decodificarlo se obtienen exactamente las muestras originales.']) },
    10: { titulo: 'Músicos, Club Lounge & Red Multihabitación PTP', icono: '[10]', subtitulo: 'Sesiones, mezclas y varias salas.',
        html: seccionAyuda(['La consola de dos bandejas arma sets con el Media Bin; la red multihabitación reparte el reloj entre salas.']) },
    11: { titulo: 'Acerca de Do Zevovav', icono: '[11]', subtitulo: 'El reproductor y su propósito.', html: HTML_ACERCA_AYUDA }
};

function abrirModalAyuda(sectorId = 1) {
    mostrarDialogo('modal-ayuda', true);
    try {
        cambiarSectorAyuda(sectorId);
    } catch (e) {
        console.error('[Ayuda] Error:', e);
    }
}

function cerrarModalAyuda() { mostrarDialogo('modal-ayuda', false); }
function cerrarModalAyudaSiFondo(ev) { if (esClicEnVelo(ev)) cerrarModalAyuda(); }

function cambiarSectorAyuda(sectorId) {
    const n = Number(sectorId);
    for (let i = 1; i <= 11; i++) elementoPorId('help-nav-' + i)?.classList.toggle('activo', i === n);
    const sector = SECTORES_AYUDA[n];
    const area = elementoPorId('help-content-area');
    if (!sector || !area) return;
    const cab = nodo('div', 'help-cabecera');
    cab.appendChild(nodo('span', 'help-icono', sector.icono));
    const textos = nodo('div', 'help-cabecera-textos');
    textos.appendChild(nodo('div', 'help-title-text', sector.titulo));
    textos.appendChild(nodo('div', 'help-subtitle-text', sector.subtitulo));
    cab.appendChild(textos);
    const cuerpo = document.createElement('div');
    cuerpo.innerHTML = sector.html;   // marcado fijo de la página, sin textos de fuera
    area.replaceChildren(cab, ...cuerpo.childNodes);
    area.scrollTop = 0;
}

// --- Acerca de ---
function abrirModalAcercaDe() {
    const img = elementoPorId('img-acerca-insignia');
    const osc = elementoPorId('img-osc-insignia');
    if (img) {
        img.style.display = '';
        escribirVisible('acerca-texto-header', false);
        if (osc && osc.complete && osc.naturalWidth > 0) img.src = osc.src;
        else if (!img.getAttribute('src') || img.src.endsWith('/api/insignia')) img.src = DIRECCION_INSIGNIA;
    }
    mostrarDialogo('modal-acerca-de', true);
}

function cerrarModalAcercaDe() { mostrarDialogo('modal-acerca-de', false); }
function cerrarModalAcercaDeSiFondo(ev) { if (esClicEnVelo(ev)) cerrarModalAcercaDe(); }

function abrirSitioOficial() {
    try {
        if (window.ipc && typeof window.ipc.postMessage === 'function') {
            window.ipc.postMessage(JSON.stringify({ accion: 'abrir_url', url: DIRECCION_SITIO_OFICIAL }));
        }
    } catch (e) { /* sin IPC */ }
    try { window.open(DIRECCION_SITIO_OFICIAL, '_blank', 'noopener'); } catch (e) { /* ventana rechazada */ }
}

// --- Insignia ---
function escribirVisible(id, visible, valor = 'flex') {
    const el = elementoPorId(id);
    if (el) el.style.display = visible ? valor : 'none';
}

function insigniaCargada(img) {
    return !!img && img.complete && img.naturalWidth > 0;
}

function insigniaCargadaExito(img) {
    img = img || elementoPorId('img-osc-insignia');
    if (!img) return;
    img.style.display = 'block';
    escribirVisible('insignia-fallback-box', false);
    const badge = elementoPorId('osc-insignia-badge');
    if (badge) { badge.classList.add('modo-solo-insignia'); badge.classList.remove('modo-solo-texto'); }
    const acerca = elementoPorId('img-acerca-insignia');
    if (acerca && !insigniaCargada(acerca)) {
        acerca.src = img.src;
        acerca.style.display = '';
        escribirVisible('acerca-texto-header', false);
    }
    const pie = elementoPorId('img-footer-insignia');
    if (pie && pie !== img && !insigniaCargada(pie)) pie.src = img.src;
}

function insigniaFooterCargada(img) {
    img = img || elementoPorId('img-footer-insignia');
    if (img) img.style.display = 'block';
    escribirVisible('footer-insignia-fallback', false);
}

function acercaInsigniaCargada(img) {
    img = img || elementoPorId('img-acerca-insignia');
    if (img) img.style.display = '';
    escribirVisible('acerca-texto-header', false);
}

function intentarSiguienteInsignia(img) {
    if (!img) return;
    const intento = parseInt(img.dataset.intento || '0', 10) || 0;
    if (intento < RUTAS_FALLBACK_INSIGNIA.length - 1) {
        img.dataset.intento = String(intento + 1);
        img.src = RUTAS_FALLBACK_INSIGNIA[intento + 1];
        return;
    }
    img.style.display = 'none';
    escribirVisible('insignia-fallback-box', true);
    const badge = elementoPorId('osc-insignia-badge');
    if (badge) { badge.classList.add('modo-solo-texto'); badge.classList.remove('modo-solo-insignia'); }
    if (img.id === 'img-footer-insignia') escribirVisible('footer-insignia-fallback', true);
}

function acercaInsigniaError(img) {
    const osc = elementoPorId('img-osc-insignia');
    if (insigniaCargada(osc) && osc.src !== img.src) { img.src = osc.src; return; }
    if (img.src !== DIRECCION_INSIGNIA_DIRECTA) { img.src = DIRECCION_INSIGNIA_DIRECTA; return; }
    img.style.display = 'none';
    escribirVisible('acerca-texto-header', true, 'block');
}

function aplicarInsigniaOficial() {
    const osc = elementoPorId('img-osc-insignia');
    if (osc) {
        osc.onload = () => insigniaCargadaExito(osc);
        osc.onerror = () => intentarSiguienteInsignia(osc);
        osc.src = DIRECCION_INSIGNIA;
    }
    const fuente = () => (insigniaCargada(osc) ? osc.src : DIRECCION_INSIGNIA);
    const acerca = elementoPorId('img-acerca-insignia');
    if (acerca) {
        acerca.onload = () => acercaInsigniaCargada(acerca);
        acerca.onerror = () => acercaInsigniaError(acerca);
        acerca.src = fuente();
    }
    const pie = elementoPorId('img-footer-insignia');
    if (pie) {
        pie.onload = () => insigniaFooterCargada(pie);
        pie.onerror = () => intentarSiguienteInsignia(pie);
        pie.src = fuente();
    }
}
