// Radio en vivo: el catálogo de emisoras (argentinas por región y algunas del
// exterior), su búsqueda y filtros, y la sintonía de una emisora en un elemento
// de audio de la página (no pasa por el motor: sintonizar detiene el
// reproductor y los medidores se alimentan de una animación mientras suena).
// También los bloques de radio del set del lounge, que salen al aire a una hora
// o a pedido y devuelven la música al terminar.
//
// Todo texto del catálogo (que puede venir de un servicio de fuera) entra como
// texto, nunca como marcado, y sólo se sintonizan direcciones http(s).

// El servicio del catálogo compartido (una sola dirección): la inyecta el
// programa (RIDAZER_URL_RADIOS); sin ella, la dirección real.
var DIRECCION_CATALOGO_ZIDARIV = direccionInyectada(window.URL_RADIOS_NATIVO, 'https://api.zidariv.com.ar');

// id, nombre, dial, provincia, pais, tipo, genero, codec, kbps, stream_url, fallback_url
var TABLA_RADIOS = [
    [1, 'Radio Mitre', 'AM 790', 'CABA', 'AR', 'nacional', 'Noticias / Actualidad', 'AAC', 64,
        'https://27373.live.streamtheworld.com/AM790_56AAC.aac', 'https://27373.live.streamtheworld.com/AM790.mp3'],
    [2, 'La 100', 'FM 99.9', 'CABA', 'AR', 'nacional', 'Hits Pop / Magazine', 'MP3', 96,
        'https://27373.live.streamtheworld.com/FM999_56.mp3', 'https://27373.live.streamtheworld.com/FM999_56AAC.aac'],
    [3, 'Aspen 102.3', 'FM 102.3', 'CABA', 'AR', 'nacional', 'Clásicos Pop & Rock', 'MP3', 96,
        'https://27373.live.streamtheworld.com/ASPEN.mp3', 'https://27373.live.streamtheworld.com/ASPENAAC.aac'],
    [4, 'Metro 95.1', 'FM 95.1', 'CABA', 'AR', 'nacional', 'Música & Tendencias', 'MP3', 96,
        'https://26513.live.streamtheworld.com/METRO.mp3', null],
    [5, 'Blue 100.7', 'FM 100.7', 'CABA', 'AR', 'nacional', 'Adult Alternative / Pop', 'AAC', 64,
        'https://27373.live.streamtheworld.com/BLUE_FM_100_7AAC.aac', null],
    [6, 'La 2x4', 'FM 92.7', 'CABA', 'AR', 'nacional', 'Tango & Milonga', 'AAC', 128,
        'https://buenosaires.gob.ar/radio2x4/stream.aac', 'https://buenosaires.gob.ar/radio2x4/stream.mp3'],
    [7, 'Radio Continental', 'AM 590', 'CABA', 'AR', 'nacional', 'Noticias & Deportes', 'MP3', 160,
        'https://frontend.radiohdvivo.com/continental/live', null],
    [8, 'Radio Disney', 'FM 94.3', 'CABA', 'AR', 'nacional', 'Pop Juvenil & Hits', 'AAC', 128,
        'https://21633.live.streamtheworld.com/DISNEY_ARG_BA.mp3', null],
    [9, 'Cadena 3 Argentina', 'AM 700 / FM 100.5', 'Córdoba', 'AR', 'nacional', 'Noticias & Federal', 'MP3', 128,
        'https://cdn.cadena3.com/live/cadena3.mp3', null],
    [10, 'La Popu Córdoba', 'FM 92.3', 'Córdoba', 'AR', 'nacional', 'Cuarteto & Fiesta', 'MP3', 128,
        'https://cdn.cadena3.com/live/popular.mp3', null],
    [11, 'Radio Boing Rosario', 'FM 97.3', 'Santa Fe', 'AR', 'nacional', 'Pop Hits & Actualidad', 'AAC', 128,
        'https://streaming.radioboing.com.ar/boing.aac', null],
    [12, 'Radio 2 Rosario', 'AM 1230', 'Santa Fe', 'AR', 'nacional', 'Noticias & Deportes', 'AAC', 64,
        'https://streaming.radiodos.com.ar/radio2.aac', null],
    [13, 'Radio Nihuil', 'AM 680 / FM 98.9', 'Mendoza', 'AR', 'nacional', 'Información & Tradición Cuyo', 'AAC', 64,
        'https://streaming.radionihuil.com.ar/nihuil.aac', null],
    [14, 'LU5 Radio Neuquén', 'AM 600', 'Patagonia', 'AR', 'nacional', 'Noticias del Comahue', 'MP3', 128,
        'https://streaming.lu5.com.ar/lu5.mp3', null],
    [15, 'Nacional Folklórica', 'FM 98.7', 'Nacional', 'AR', 'nacional', 'Folklore Argentino', 'MP3', 160,
        'https://sa.mp3.icecast.magma.edge-access.net/sc_rad39', null],
    [16, 'Los 40 España', 'FM 93.9', 'España', 'ES', 'internacional', 'Pop & Top 40 España', 'MP3', 128,
        'https://25493.live.streamtheworld.com/LOS40.mp3', null],
    [17, 'Cadena 100', 'FM 99.5', 'España', 'ES', 'internacional', 'La Mejor Variedad Pop', 'MP3', 128,
        'https://cadena100-streamers-mp3.flumotion.com/cope/cadena100.mp3', null],
    [18, 'Caracol Radio Bogotá', 'FM 100.9 / AM 810', 'Colombia', 'CO', 'internacional', 'Noticias & Opinión', 'AAC', 64,
        'https://27393.live.streamtheworld.com/CARACOL_RADIOAAC.aac', null],
    [19, 'Radio Bío Bío Chile', 'FM 99.7', 'Chile', 'CL', 'internacional', 'La Radio de Chile', 'MP3', 128,
        'https://unlimited3-cl.dps.live/biobiosantiago/mp3/icecast.audio', null],
    [20, 'Universal 88.1 CDMX', 'FM 88.1', 'México', 'MX', 'internacional', 'Clásicos en Inglés & Español', 'AAC', 128,
        'https://16693.live.streamtheworld.com/XHREDFMAAC.aac', null],
    [21, 'Los 40 México', 'FM 101.7', 'México', 'MX', 'internacional', 'Éxitos & Pop Urbano', 'MP3', 96,
        'https://22253.live.streamtheworld.com/LOS40_MEXICO.mp3', null],
    [22, 'FM Coronilla Uruguay', 'FM 102.3', 'Uruguay', 'UY', 'internacional', 'Música & Costa Oriental', 'MP3', 128,
        'https://radio.coronilla.com.uy/stream.mp3', null]
];

var CATALOGO_RADIOS_SEMILLA = TABLA_RADIOS.map((f) => ({
    id: f[0], nombre: f[1], dial: f[2], provincia: f[3], pais: f[4], tipo: f[5], genero: f[6],
    codec: f[7], bitrate: f[8], stream_url: f[9], fallback_url: f[10]
}));

var listaRadiosArgentina = CATALOGO_RADIOS_SEMILLA.slice();
var radioActivaId = null;
var audioRadioElement = null;
var _contadorSintonia = 0;
var _radioSegundos = 0;
var _radioFase = 0;
var _radioUltimoPulso = 0;
var _temporizadorEmisionRadio = null;
var _vigilanteRadio = null;

function toastRadio(texto) { llamarSiExiste('mostrarNotificacionToast', texto); }
function esDireccionStream(u) { return typeof u === 'string' && /^https?:\/\//i.test(u.trim()); }
function radioPorId(id) { return listaRadiosArgentina.find((r) => r && String(r.id) === String(id)) || null; }

// --- Catálogo ---
function cargarRadiosArgentinas() {
    renderizarGrillaRadios(listaRadiosArgentina);
    fetch(API_BASE + '/api/radios').then((r) => (r.ok ? r.json() : null)).then((lista) => {
        if (Array.isArray(lista) && lista.length > 0) {
            listaRadiosArgentina = lista;
            renderizarGrillaRadios(listaRadiosArgentina);
        }
    }).catch(() => { });
}

function sincronizarRadiosZidariv() {
    toastRadio('Sincronizando catálogo compartido Zidariv (' + DIRECCION_CATALOGO_ZIDARIV + ')...');
    fetch(DIRECCION_CATALOGO_ZIDARIV + '/api/v2/zidariv/radios').then((r) => (r.ok ? r.json() : null)).then((lista) => {
        if (Array.isArray(lista) && lista.length > 0) {
            listaRadiosArgentina = lista;
            renderizarGrillaRadios(listaRadiosArgentina);
            toastRadio('¡Catálogo de Radios actualizado exitosamente!');
        } else {
            toastRadio('Catálogo en su versión más reciente.');
        }
    }).catch(() => toastRadio('Modo autónomo: usando catálogo local verificado.'));
}

// --- Logos (SVG hecho con nodos, los textos como texto) ---
var NS_SVG = 'http://www.w3.org/2000/svg';

function svgNodo(etiqueta, atributos, texto) {
    const el = document.createElementNS(NS_SVG, etiqueta);
    for (const k of Object.keys(atributos || {})) el.setAttribute(k, atributos[k]);
    if (texto !== undefined) el.textContent = String(texto);
    return el;
}

// [prueba sobre el nombre en minúsculas y el id, colores, sigla, etiqueta]
var LOGOS_EMISORAS = [
    [(n) => n.includes('mitre'), ['#0b3d91', '#04163a'], 'MITRE', 'LA RADIO'],
    [(n, id) => id === 5 || n.includes('blue'), ['#1e63d6', '#071c44'], 'BLUE', 'ADULT ALTERNATIVE'],
    [(n, id) => id !== 5 && (id === 2 || n.includes('la 100') || n.trim() === '100' ||
        (n.includes('100') && !n.includes('blue') && !n.includes('cadena 100'))), ['#e30613', '#5a0006'], 'LA 100', 'HITS'],
    [(n) => n.includes('aspen'), ['#7a1fa2', '#22062e'], 'ASPEN', 'CLÁSICOS'],
    [(n) => n.includes('metro'), ['#111111', '#3a3a3a'], 'METRO', 'TENDENCIAS'],
    [(n) => n.includes('2x4'), ['#8c1b2f', '#1a0309'], '2x4', 'TANGO'],
    [(n) => n.includes('continental'), ['#c8102e', '#3d0410'], 'CONTINENTAL', 'NOTICIAS'],
    [(n) => n.includes('disney'), ['#1b75bc', '#0a2647'], 'DISNEY', 'POP'],
    [(n) => n.includes('cadena 3'), ['#e4002b', '#4b000e'], 'CADENA 3', 'FEDERAL'],
    [(n) => n.includes('popu'), ['#ff6a00', '#5c2300'], 'LA POPU', 'CUARTETO'],
    [(n) => n.includes('boing'), ['#ffcc00', '#6b4e00'], 'BOING', 'ROSARIO'],
    [(n) => n.includes('radio 2'), ['#00539b', '#001a33'], 'RADIO 2', 'ROSARIO'],
    [(n) => n.includes('nihuil'), ['#00843d', '#00260f'], 'NIHUIL', 'CUYO'],
    [(n) => n.includes('lu5') || n.includes('neuqu'), ['#0077c8', '#00213a'], 'LU5', 'COMAHUE'],
    [(n) => n.includes('folk'), ['#b5651d', '#3a1e06'], 'FOLKLÓRICA', 'NACIONAL'],
    [(n) => n.includes('los 40'), ['#111111', '#e5007e'], 'LOS40', null],
    [(n) => n.includes('cadena 100'), ['#ff7f00', '#4d2600'], 'CADENA 100', 'VARIEDAD POP'],
    [(n) => n.includes('caracol'), ['#f7a800', '#4a3200'], 'CARACOL', 'BOGOTÁ'],
    [(n) => n.includes('bío bío') || n.includes('bio bio'), ['#d71920', '#420507'], 'BÍO BÍO', 'CHILE'],
    [(n) => n.includes('universal'), ['#003f87', '#00142b'], 'UNIVERSAL', 'CDMX'],
    [(n) => n.includes('coronilla'), ['#00a3e0', '#003347'], 'CORONILLA', 'URUGUAY']
];

function generarLogoEmisoraSvg(radio) {
    const r = radio || {};
    const nombre = String(r.nombre || '');
    const n = nombre.toLowerCase();
    const id = Number(r.id);
    const svg = svgNodo('svg', { viewBox: '0 0 280 140', class: 'radio-logo-svg', preserveAspectRatio: 'xMidYMid slice' });
    const uid = 'grad-radio-' + String(r.id).replace(/[^A-Za-z0-9_-]/g, '_');
    const defs = svgNodo('defs');
    const grad = svgNodo('linearGradient', { id: uid, x1: '0', y1: '0', x2: '1', y2: '1' });
    const diseno = LOGOS_EMISORAS.find((d) => d[0](n, id));
    const colores = diseno ? diseno[1] : ['#73001d', '#240008'];
    grad.appendChild(svgNodo('stop', { offset: '0', 'stop-color': colores[0] }));
    grad.appendChild(svgNodo('stop', { offset: '1', 'stop-color': colores[1] }));
    defs.appendChild(grad);
    svg.appendChild(defs);
    svg.appendChild(svgNodo('rect', { x: 0, y: 0, width: 280, height: 140, fill: 'url(#' + uid + ')' }));
    const anillo = diseno ? '#ffffff' : '#ff2a5f';
    svg.appendChild(svgNodo('circle', { cx: 228, cy: 70, r: 46, fill: 'none', stroke: anillo, 'stroke-width': 3, opacity: diseno ? 0.35 : 0.6 }));
    svg.appendChild(svgNodo('circle', { cx: 228, cy: 70, r: 30, fill: 'none', stroke: anillo, 'stroke-width': 2, opacity: diseno ? 0.25 : 0.4 }));
    if (diseno) {
        let etiqueta = diseno[3];
        if (etiqueta === null) etiqueta = (n.includes('méx') || n.includes('mex')) ? 'MÉXICO' : 'ESPAÑA';
        svg.appendChild(svgNodo('text', { x: 18, y: 66, fill: '#ffffff', 'font-size': diseno[2].length > 8 ? 26 : 34,
            'font-weight': 900, 'font-family': 'Inter, sans-serif' }, diseno[2]));
        svg.appendChild(svgNodo('text', { x: 20, y: 92, fill: '#ffffff', opacity: 0.85, 'font-size': 15, 'font-weight': 700,
            'font-family': 'JetBrains Mono, monospace' }, r.dial || ''));
        svg.appendChild(svgNodo('text', { x: 20, y: 114, fill: '#ffffff', opacity: 0.7, 'font-size': 11, 'font-weight': 600,
            'letter-spacing': 2, 'font-family': 'Inter, sans-serif', class: 'radio-logo-etiqueta' }, etiqueta));
    } else {
        svg.appendChild(svgNodo('text', { x: 18, y: 62, fill: '#ffffff', 'font-size': 22, 'font-weight': 900,
            'font-family': 'Inter, sans-serif' }, nombre.toUpperCase()));
        svg.appendChild(svgNodo('text', { x: 20, y: 88, fill: '#ff2a5f', 'font-size': 15, 'font-weight': 700,
            'font-family': 'JetBrains Mono, monospace' }, r.dial || ''));
        svg.appendChild(svgNodo('text', { x: 20, y: 110, fill: '#ffffff', opacity: 0.7, 'font-size': 11, 'font-weight': 600,
            'letter-spacing': 2, 'font-family': 'Inter, sans-serif' }, String(r.provincia || 'Argentina').toUpperCase()));
    }
    return svg;
}

// --- Grilla y filtros ---
function renderizarGrillaRadios(lista) {
    const estaciones = Array.isArray(lista) ? lista : [];
    escribirTexto('total-radios-badge', estaciones.length);
    const cont = elementoPorId('radios-cards-container');
    if (!cont) return;
    cont.replaceChildren();
    for (const r of estaciones) {
        if (!r) continue;
        const alAire = radioActivaId !== null && String(radioActivaId) === String(r.id);
        const card = nodo('div', 'radio-card' + (alAire ? ' sonando' : ''));
        card.id = 'radio-card-' + r.id;
        const banner = nodo('div', 'radio-cover-banner');
        banner.appendChild(generarLogoEmisoraSvg(r));
        if (alAire) {
            const capa = nodo('div', 'radio-al-aire-overlay');
            capa.appendChild(nodo('span', 'radio-al-aire-texto', 'AL AIRE'));
            const barras = nodo('span', 'radio-barras');
            for (let i = 0; i < 5; i++) barras.appendChild(nodo('i'));
            capa.appendChild(barras);
            banner.appendChild(capa);
        }
        card.appendChild(banner);
        const cab = nodo('div', 'radio-card-cabecera');
        cab.appendChild(nodo('span', 'radio-dial-badge', r.dial || 'EN VIVO'));
        cab.appendChild(nodo('span', 'radio-ubicacion', (r.tipo === 'internacional' ? '🌐 ' : '') + (r.provincia || 'Argentina')));
        card.appendChild(cab);
        card.appendChild(nodo('div', 'radio-card-titulo', r.nombre));
        card.appendChild(nodo('div', 'radio-card-genero', (r.genero || 'General') + ' • ' + (r.bitrate || 128) + ' kbps'));
        const meta = nodo('div', 'radio-card-meta');
        meta.id = 'radio-meta-' + r.id;
        const metaTexto = nodo('span', '', alAire ? 'Emisión en directo' : 'Listo para sintonizar');
        metaTexto.id = 'radio-meta-text-' + r.id;
        meta.appendChild(metaTexto);
        card.appendChild(meta);
        card.appendChild(boton('radio-btn-sintonizar', alAire ? 'DETENER RADIO' : 'SINTONIZAR', () => conmutarSintoniaRadio(r.id)));
        cont.appendChild(card);
    }
}

function incluyeTexto(valor, q) { return String(valor || '').toLowerCase().includes(q); }

function filtrarRadios() {
    const campo = elementoPorId('filtro-radio-busqueda');
    const q = campo ? campo.value.trim().toLowerCase() : '';
    if (!q) { renderizarGrillaRadios(listaRadiosArgentina); return; }
    renderizarGrillaRadios(listaRadiosArgentina.filter((r) => r &&
        (incluyeTexto(r.nombre, q) || incluyeTexto(r.dial, q) || incluyeTexto(r.provincia, q) || incluyeTexto(r.genero, q))));
}

function filtrarRadiosPorCategoria(valor, chip) {
    document.querySelectorAll('#radio-filter-chips .radio-chip').forEach((c) => c.classList.remove('activa'));
    const pulsado = chip || document.querySelector('#radio-filter-chips .radio-chip[data-valor="' + valor + '"]');
    if (pulsado) pulsado.classList.add('activa');
    const v = String(valor || '').toLowerCase();
    let lista;
    if (v === 'todas') lista = listaRadiosArgentina;
    else if (v === 'internacional') lista = listaRadiosArgentina.filter((r) => r && (r.tipo === 'internacional' || String(r.pais || '').toLowerCase() !== 'ar'));
    else if (v === 'patagonia') lista = listaRadiosArgentina.filter((r) => r && ['patagonia', 'neuquén', 'neuquen'].some((p) => incluyeTexto(r.provincia, p)));
    else if (v === 'caba') lista = listaRadiosArgentina.filter((r) => r && (incluyeTexto(r.provincia, 'caba') || incluyeTexto(r.provincia, 'buenos aires')));
    else lista = listaRadiosArgentina.filter((r) => r && (incluyeTexto(r.dial, v) || incluyeTexto(r.genero, v) || incluyeTexto(r.provincia, v)));
    renderizarGrillaRadios(lista);
}

// --- Sintonía ---
function conmutarSintoniaRadio(id) {
    if (radioActivaId !== null && String(radioActivaId) === String(id)) detenerSintoniaRadio();
    else sintonizarRadioPorId(id);
}

function estadoTarjetaRadio(id, texto) { escribirTexto('radio-meta-text-' + id, texto); }

function desmontarAudioRadio(el) {
    if (!el) return;
    try {
        el.onloadstart = el.onplaying = el.onwaiting = el.onerror = null;
        el.pause();
        el.muted = true;
        el.volume = 0;
        el.removeAttribute('src');
        el.load();
    } catch (e) { /* ya desmontado */ }
    if (el.parentNode) el.parentNode.removeChild(el);
}

function refrescarBotonPlayRadio() { llamarSiExiste('actualizarEstadoVisualPlay'); }

function sintonizarRadioPorId(id) {
    const radio = radioPorId(id);
    if (!radio) return;
    reproduciendo = false;
    enviarComando('stop');
    refrescarBotonPlayRadio();
    detenerSintoniaRadio();
    if (!esDireccionStream(radio.stream_url)) {
        estadoTarjetaRadio(radio.id, 'Señal no disponible');
        return;
    }

    radioActivaId = radio.id;
    const token = ++_contadorSintonia;
    actualizarAnimacionRadio(true, radio.nombre);
    renderizarGrillaRadios(listaRadiosArgentina);
    escribirTexto('lbl-titulo', radio.nombre);
    escribirTexto('lbl-artista', (radio.dial || 'EN VIVO') + ' • ' + (radio.provincia || 'Argentina'));
    escribirTexto('mini-lbl-titulo', radio.nombre);
    escribirTexto('mini-lbl-artista', radio.dial || 'Radio');
    estadoTarjetaRadio(radio.id, 'Conectando con antena...');

    const vigente = () => token === _contadorSintonia && radioActivaId !== null && String(radioActivaId) === String(radio.id);
    const alternativa = esDireccionStream(radio.fallback_url) ? radio.fallback_url : null;
    try {
        const el = document.createElement('audio');
        el.id = 'ridazer-radio-player';
        el.preload = 'none';
        el.style.display = 'none';
        document.body.appendChild(el);
        const volumen = elementoPorId('slider-volumen-master');
        const v = volumen ? parseFloat(volumen.value) : 1.0;
        el.volume = isFinite(v) ? Math.min(1, Math.max(0, v)) : 1.0;
        audioRadioElement = el;
        el.onloadstart = () => { if (vigente()) estadoTarjetaRadio(radio.id, 'Sintonizando señal...'); };
        el.onplaying = () => {
            if (!vigente()) { desmontarAudioRadio(el); return; }
            estadoTarjetaRadio(radio.id, 'Emisión en directo (Al Aire)');
            const led = elementoPorId('radio-master-led');
            if (led) led.classList.add('vivo');
            mostrarComo('btn-master-detener-radio', '');
            reproduciendo = true;
            _radioUltimoPulso = 0;
            if (typeof datosAudioReal === 'object' && datosAudioReal) {
                datosAudioReal.pico_l = 0.55; datosAudioReal.pico_r = 0.55; datosAudioReal.graves = 0.48;
            }
            refrescarBotonPlayRadio();
        };
        el.onwaiting = () => { if (vigente()) estadoTarjetaRadio(radio.id, 'Almacenando búfer...'); };
        el.onerror = () => {
            if (!vigente()) return;
            if (alternativa && el.src !== alternativa) {
                estadoTarjetaRadio(radio.id, 'Reintentando canal alternativo...');
                el.src = alternativa;
                el.play().catch(() => { if (vigente()) estadoTarjetaRadio(radio.id, 'Señal no disponible temporalmente'); });
            } else {
                estadoTarjetaRadio(radio.id, 'Señal no disponible');
            }
        };
        el.src = radio.stream_url;
        el.play().catch(() => {
            if (!vigente() || !alternativa || el.src === alternativa) return;
            el.src = alternativa;
            el.play().catch(() => { });
        });
    } catch (e) {
        estadoTarjetaRadio(radio.id, 'Error de conexión');
    }
}

// Detiene la radio: sólo su propio audio (otros elementos de audio de la página,
// como las vistas previas, siguen).
function detenerSintoniaRadio() {
    radioActivaId = null;
    _contadorSintonia++;
    const elementos = new Set(document.querySelectorAll('audio#ridazer-radio-player'));
    if (audioRadioElement) elementos.add(audioRadioElement);
    elementos.forEach(desmontarAudioRadio);
    audioRadioElement = null;
    reproduciendo = false;
    refrescarBotonPlayRadio();
    actualizarAnimacionRadio(false);
    renderizarGrillaRadios(listaRadiosArgentina);
    const led = elementoPorId('radio-master-led');
    if (led) led.classList.remove('vivo');
    mostrarComo('btn-master-detener-radio', 'none');
    const pista = typeof pistaActivaGlobal !== 'undefined' ? pistaActivaGlobal : null;
    escribirTexto('lbl-titulo', pista ? pista.titulo : 'Do Zevovav Studio');
    escribirTexto('lbl-artista', pista ? pista.artista : 'Master Bit-Perfect');
    escribirTexto('mini-lbl-titulo', pista ? pista.titulo : 'Do Zevovav');
    escribirTexto('mini-lbl-artista', pista ? pista.artista : 'Audio');
}

function actualizarAnimacionRadio(encendida) {
    mostrarComo('side-radio-waves', encendida ? 'inline' : 'none');
    const rail = elementoPorId('side-tool-radio');
    if (rail) rail.classList.toggle('radio-activa-pulsando', encendida);
    mostrarComo('tab-radio-live-dot', encendida ? '' : 'none');
    llamarSiExiste('actualizarInsigniasVisualizador');
    mostrarComo('btn-master-detener-radio', encendida ? '' : 'none');
}

// --- Alimentación de los medidores mientras suena una emisora ---
var _radioEspectro = new Float32Array(31);
var _radioOnda = new Float32Array(512);
function actualizarVisualizadorConRadio() {
    const ahora = performance.now();
    const dt = _radioUltimoPulso ? Math.min(0.05, (ahora - _radioUltimoPulso) / 1000) : 0.016;
    _radioUltimoPulso = ahora;
    _radioSegundos += dt;
    _radioFase += 3.8 * dt;
    const t = _radioFase;
    const beat = Math.pow(Math.max(0, Math.sin(2.1 * t)), 4);
    const voz = 0.15 * Math.sin(3.4 * t) + 0.15 * Math.cos(1.7 * t) + 0.55;
    const aire = 0.12 * Math.sin(5.2 * t) + 0.45;
    const acotar = (v, a, b) => Math.min(b, Math.max(a, v));
    for (let i = 0; i < 31; i++) {
        let v;
        if (i < 8) v = 0.35 + 0.50 * beat + 0.12 * Math.sin(1.5 * t + 0.4 * i);
        else if (i < 20) v = 0.40 + 0.38 * voz + 0.14 * Math.cos(2.8 * t + 0.3 * i);
        else v = 0.28 + 0.35 * aire + 0.10 * Math.sin(4.1 * t + 0.2 * i);
        _radioEspectro[i] = acotar(v, 0.02, 0.98);
    }
    const f = 0.045 + 0.015 * beat;
    const h = 2.4 * f;
    for (let i = 0; i < 512; i++) {
        const v = (0.42 + 0.25 * beat) * Math.sin(i * f + 4 * t) + 0.18 * Math.sin(i * h + 8 * t) + (Math.random() * 0.04 - 0.02);
        _radioOnda[i] = acotar(v, -0.95, 0.95);
    }
    // Las lecturas que dibuja el visor son de la telemetría: se le entregan.
    llamarSiExiste('cargarLecturasVisuales', _radioEspectro, _radioOnda);
    if (typeof datosAudioReal === 'object' && datosAudioReal) {
        const l = acotar(0.52 + 0.35 * beat + 0.08 * Math.sin(2.5 * t), 0.25, 0.95);
        datosAudioReal.pico_l = l;
        datosAudioReal.pico_r = Math.max(0.20, l * (0.92 + 0.06 * Math.cos(1.2 * t)));
        datosAudioReal.graves = Math.min(1, 0.45 + 0.45 * beat);
        datosAudioReal.medios = Math.min(1, 0.40 + 0.40 * voz);
        datosAudioReal.agudos = Math.min(1, 0.35 + 0.40 * aire);
        datosAudioReal.correlacion_fase = 0.90 + 0.05 * Math.sin(0.8 * t);
    }
    reproduciendo = true;
    tiempoActualSeg = _radioSegundos;
    duracionTotalSeg = 0;
    const s = Math.floor(_radioSegundos);
    escribirTexto('lbl-tiempo-act', dosCifras(Math.floor(s / 60)) + ':' + dosCifras(s % 60));
    escribirTexto('lbl-tiempo-tot', 'EN VIVO');
    escribirTexto('mini-lbl-tiempo-act', Math.floor(s / 60) + ':' + dosCifras(s % 60));
}

// --- Bloques de radio del set ---
var EMISORAS_RESPALDO_BLOQUES = [
    [1, 'Radio Mitre', 'AM 790'], [2, 'La 100', 'FM 99.9'], [3, 'Aspen FM', 'FM 102.3'],
    [4, 'Cadena 3', 'AM 700', 'Córdoba'], [5, 'Continental', 'AM 590']
];

function abrirModalAgregarRadioTimeline() {
    const sel = elementoPorId('sel-radio-timeline');
    if (sel) {
        sel.replaceChildren();
        if (listaRadiosArgentina.length > 0) {
            for (const r of listaRadiosArgentina) {
                if (r) sel.appendChild(new Option(r.nombre + ' (' + (r.dial || 'VIVO') + ' - ' + (r.provincia || 'ARG') + ')', r.id));
            }
        } else {
            for (const [id, nombre, dial, region] of EMISORAS_RESPALDO_BLOQUES) {
                sel.appendChild(new Option(nombre + ' (' + dial + ' - ' + (region || 'CABA') + ')', id));
            }
        }
    }
    const m = elementoPorId('modal-programar-radio-timeline');
    if (m) m.classList.add('abierto');
}

function cerrarModalAgregarRadioTimeline() {
    const m = elementoPorId('modal-programar-radio-timeline');
    if (m) m.classList.remove('abierto');
}

function conmutarModoDisparoRadio() {
    const modo = valorSelect('sel-disparador-radio-timeline', 'cola');
    mostrarComo('contenedor-hora-radio-timeline', modo === 'reloj' ? '' : 'none');
}

function confirmarAgregarRadioTimeline() {
    const sel = elementoPorId('sel-radio-timeline');
    const id = sel ? sel.value : '';
    const radio = radioPorId(id);
    const textoOpcion = sel && sel.selectedIndex >= 0 ? sel.options[sel.selectedIndex].textContent : 'Radio';
    const duracion = parseInt(valorSelect('sel-duracion-radio-timeline', '15'), 10);
    const hora = elementoPorId('input-hora-radio-timeline');
    const reenganche = elementoPorId('chk-reenganche-radio-timeline');
    const bloque = {
        tipo: 'radio', id: 'radio_' + Date.now(), id_radio: radio ? radio.id : id,
        titulo: radio ? radio.nombre : textoOpcion,
        artista: (radio ? (radio.dial || 'EN VIVO') : 'EN VIVO') + ' (' + (radio ? (radio.provincia || 'ARG') : 'ARG') + ')',
        tonalidad: 'RADIO', bpm: 0, disparador: valorSelect('sel-disparador-radio-timeline', 'cola'),
        hora_programada: hora && hora.value ? hora.value : '19:00', duracion_minutos: isFinite(duracion) ? duracion : 15,
        reenganche_musica: reenganche ? !!reenganche.checked : true, al_aire: false, ejecutado: false
    };
    setTimelineTracks.push(bloque);
    llamarSiExiste('renderizarTimelineSet');
    cerrarModalAgregarRadioTimeline();
    iniciarVigilanteProgramadorHibrido();
}

function iniciarVigilanteProgramadorHibrido() {
    if (_vigilanteRadio !== null) return;
    _vigilanteRadio = setInterval(() => {
        const hm = horaMinutoLocal(new Date());
        setTimelineTracks.forEach((b, i) => {
            if (b && b.tipo === 'radio' && !b.ejecutado && !b.al_aire && b.disparador === 'reloj' && b.hora_programada === hm) {
                ejecutarEmisionRadioHibrida(i);
            }
        });
    }, 3000);
}

function ejecutarEmisionRadioHibrida(posicion) {
    if (!modoSalaComercialActivo) {
        toastRadio(AVISO_SALA_APAGADA + ' para sintonizar en sala');
        return;
    }
    const bloque = setTimelineTracks[posicion];
    if (!bloque || bloque.tipo !== 'radio') return;
    // Un bloque nuevo releva al que estaba al aire.
    setTimelineTracks.forEach((b) => { if (b && b !== bloque && b.tipo === 'radio') b.al_aire = false; });
    bloque.al_aire = true;
    llamarSiExiste('renderizarTimelineSet');
    enviarComando('ducking_suave');
    setTimeout(() => {
        sintonizarRadioPorId(bloque.id_radio);
        if (_temporizadorEmisionRadio) clearTimeout(_temporizadorEmisionRadio);
        _temporizadorEmisionRadio = setTimeout(() => {
            _temporizadorEmisionRadio = null;
            finalizarEmisionRadioHibrida(setTimelineTracks.indexOf(bloque));
        }, (Number(bloque.duracion_minutos) || 15) * 60000);
    }, 1000);
}

function finalizarEmisionRadioHibrida(posicion) {
    const bloque = setTimelineTracks[posicion];
    if (!bloque || bloque.tipo !== 'radio') return;
    bloque.al_aire = false;
    bloque.ejecutado = true;
    // Si ya no suena ninguna emisora (la paró quien escucha o tocó una pista), no
    // hay nada que parar: lo que suena sigue como está.
    if (radioActivaId !== null) detenerSintoniaRadio();
    llamarSiExiste('renderizarTimelineSet');
    if (!bloque.reenganche_musica) return;
    setTimeout(() => {
        if (posicion + 1 < setTimelineTracks.length) llamarSiExiste('seleccionarPistaEnLounge', posicion + 1);
        else llamarSiExiste('avanzarPistaSiguiente');
    }, 1200);
}
