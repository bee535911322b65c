// Consola de megafonía: micrófono en vivo (sólo mide y pide el ducking; la voz la
// llevan el micrófono y la mesa del local), anuncio escrito con su alerta, avisos
// rápidos y la agenda semanal que la propia página dispara en su minuto. Toda
// petición sale por enviarComando; la página no sabe cuándo termina un anuncio.
//
// Cada página (la ventana, cada teléfono) tiene su agenda en su almacenamiento
// local y la dispara mientras está abierta. Si dos páginas comparten agenda, las
// dos piden el mismo aviso: cada pedido de agenda lleva "clave_agenda"
// ("HH:MM|texto") y el back end acepta una clave una sola vez cada 120 s.

var CLAVE_AGENDA_MEGAFONIA = 'ridazer_agenda_megafonia';
var TODOS_LOS_DIAS = [0, 1, 2, 3, 4, 5, 6];

var PRESETS_AGENDA_DEFECTO = [
    { id: 'agenda-1', titulo: 'Apertura de Salón & Bienvenida', hora: '12:30', dias: TODOS_LOS_DIAS,
        voz: 'es_AR-daniela-high', vozNombre: 'Daniela (Argentina)', chime: true, activo: true,
        texto: 'Bienvenidos a Do Zevovav. Les deseamos un excelente servicio con la mejor selección musical audiófila.' },
    { id: 'agenda-2', titulo: 'Últimos Pedidos del Almuerzo', hora: '15:30', dias: TODOS_LOS_DIAS,
        voz: 'es_AR-daniela-high', vozNombre: 'Daniela (Argentina)', chime: true, activo: true,
        texto: 'Estimados comensales, la cocina tomará los últimos pedidos del servicio de mediodía en 15 minutos.' },
    { id: 'agenda-3', titulo: 'Servicio Degustación & Happy Hour', hora: '19:45', dias: [4, 5, 6, 0],
        voz: 'es_ES-davefx-medium', vozNombre: 'Elvira (España)', chime: true, activo: true,
        texto: 'Comienza en este momento la cata especial de vinos de bodega y cócteles de autor en el salón principal.' },
    { id: 'agenda-4', titulo: 'Cierre de Cocina Noche', hora: '23:30', dias: TODOS_LOS_DIAS,
        voz: 'es_AR-daniela-high', vozNombre: 'Daniela (Argentina)', chime: true, activo: true,
        texto: 'Estimados clientes, la cocina cerrará su servicio en 15 minutos. El servicio de bar continuará disponible.' }
];

var VOCES_MEGAFONIA = [
    ['es_AR-daniela-high', 'Daniela (Argentina • Neural)'],
    ['es_ES-davefx-medium', 'Dave (España • Broadcast)'],
    ['win:Microsoft Helena', 'Microsoft Helena (Windows)'],
    ['win:Microsoft Pablo', 'Microsoft Pablo (Windows)'],
    ['win:Microsoft Laura', 'Microsoft Laura (Windows)'],
    ['win:Predeterminada', 'Voz Básica de Windows']
];

var ALERTAS_MEGAFONIA = [
    ['chime_tubular', 'Chime Tubular D5-A5-D6'],
    ['timbre_recepcion', 'Timbre de Recepción'],
    ['timbre_doble_ring', 'Timbre Doble Ring'],
    ['chime_aeropuerto', 'Chime Aeropuerto'],
    ['campana_cena', 'Campana de Cena'],
    ['gong_ceremonial', 'Gong Ceremonial'],
    ['beep_intercom', 'Beep Intercom'],
    ['ninguno', 'Sin alerta (ninguno)']
];

var NOMBRES_DIA_AGENDA = ['DOMINGO', 'LUNES', 'MARTES', 'MIÉRCOLES', 'JUEVES', 'VIERNES', 'SÁBADO'];

var agendaMegafonia = [];
var filtroDiaAgendaActual = -1;
var ultimoMinutoEmitido = '';
var pttActivo = false;
var lockMicActivo = false;
var _temporizadorAgenda = null;
var _cadenaMic = { contexto: null, flujo: null, ganancia: null, analizador: null, pedido: null };
var _factorGananciaMic = 1.0;
var _vuAnimando = false;

function dosCifras(n) { return (n < 10 ? '0' : '') + n; }
function horaMinutoLocal(fecha) { return dosCifras(fecha.getHours()) + ':' + dosCifras(fecha.getMinutes()); }
function toastMegafonia(texto) { llamarSiExiste('mostrarNotificacionToast', texto); }

function etiquetaVoz(valor) {
    const v = VOCES_MEGAFONIA.find((p) => p[0] === valor);
    return v ? v[1] : String(valor);
}

function valorSelect(id, porDefecto) {
    const el = elementoPorId(id);
    return el && el.value ? el.value : porDefecto;
}

function etiquetaOpcion(id) {
    const el = elementoPorId(id);
    if (!el || el.selectedIndex < 0) return '';
    return el.options[el.selectedIndex].textContent;
}

// La alerta de una entrada: la que eligió el formulario; las entradas que sólo
// guardan `chime` suenan con el carillón o sin alerta.
function alertaDeEntrada(e) {
    if (e && typeof e.alerta === 'string' && e.alerta) return e.alerta;
    return e && e.chime === false ? 'ninguno' : 'chime_tubular';
}

// --- Selectores (voces y alertas), rellenados una vez ---
function rellenarSelectoresMegafonia() {
    for (const id of ['pa-panel-select-voz', 'pa-form-select-voz']) {
        const s = elementoPorId(id);
        if (!s || s.options.length > 0) continue;
        for (const [valor, texto] of VOCES_MEGAFONIA) s.appendChild(new Option(texto, valor));
    }
    for (const id of ['pa-panel-select-alerta', 'pa-form-select-alerta']) {
        const s = elementoPorId(id);
        if (!s || s.options.length > 0) continue;
        for (const [valor, texto] of ALERTAS_MEGAFONIA) s.appendChild(new Option(texto, valor));
    }
}

// --- Señales sueltas ---
function tocarCampanaSolaUi() {
    const sonido = valorSelect('pa-panel-select-alerta', 'chime_tubular');
    enviarComando('tocar_chime_hifi', { sonido: sonido });
    toastMegafonia('Emitiendo señal: ' + etiquetaOpcion('pa-panel-select-alerta'));
}

function probarAlertaSeleccionadaUi() {
    const sonido = valorSelect('pa-panel-select-alerta', 'chime_tubular');
    if (sonido === 'ninguno') {
        toastMegafonia('Modo silencioso: Sin alerta acústica previa.');
        return;
    }
    enviarComando('tocar_chime_hifi', { sonido: sonido });
    toastMegafonia('Emitiendo señal acústica: ' + etiquetaOpcion('pa-panel-select-alerta'));
}

function detenerLocucionUi() {
    enviarComando('detener_locucion');
    pttActivo = false;
    lockMicActivo = false;
    const lock = elementoPorId('pa-btn-lock-mic');
    if (lock) lock.classList.remove('bloqueado');
    actualizarEstadoPttUi(false);
    toastMegafonia('Locución detenida • Nivel musical restaurado');
}

// --- Canal de sala (insignia de la barra) ---
function ponerLed(id, vivo) {
    const led = elementoPorId(id);
    if (led) led.className = vivo ? 'pa-status-led en-vivo' : 'pa-status-led listo';
}

function canalDeSalaEnVivo(texto) {
    const badge = elementoPorId('pa-channel-badge');
    if (badge) badge.classList.add('transmitiendo');
    escribirTexto('pa-channel-text', texto);
    ponerLed('pa-channel-led', true);
}

function canalDeSalaEnReposo() {
    if (pttActivo || lockMicActivo) return;
    const badge = elementoPorId('pa-channel-badge');
    if (badge) badge.classList.remove('transmitiendo');
    escribirTexto('pa-channel-text', 'CANAL DE SALA: EN REPOSO');
    ponerLed('pa-channel-led', false);
}

function emitirDesdePanelPrincipal() {
    const area = elementoPorId('pa-panel-textarea');
    const texto = area ? area.value.trim() : '';
    if (!texto) {
        toastMegafonia('Por favor escribe un mensaje para emitir por los altavoces.');
        return;
    }
    enviarComando('sintetizar_anuncio', {
        texto: texto,
        voz: valorSelect('pa-panel-select-voz', 'es_AR-daniela-high'),
        alerta: valorSelect('pa-panel-select-alerta', 'chime_tubular')
    });
    toastMegafonia('Sintetizando y emitiendo anuncio por sala con Auto-Ducking (-20 dB)...');
    canalDeSalaEnVivo('LOCUCIÓN EN CURSO (-20 dB)');
    setTimeout(canalDeSalaEnReposo, 6000);
}

function dispararAvisoRapidoUi(id) {
    enviarComando('disparar_anuncio_rapido', { id: id });
    toastMegafonia('Aviso rápido [' + id + '] emitido con Auto-Ducking (-20 dB)');
}

function actualizarContadorCaracteresPa() {
    const area = elementoPorId('pa-panel-textarea');
    escribirTexto('pa-char-counter', (area ? area.value.length : 0) + ' caracteres');
}

// --- Micrófono en vivo ---
function actualizarEstadoPttUi(vivo) {
    const btn = elementoPorId('pa-btn-ptt');
    if (btn) btn.classList.toggle('activo', vivo);
    escribirTexto('pa-ptt-btn-text', vivo ? 'TRANSMITIENDO EN VIVO (MICRÓFONO ABIERTO)' : 'MANTENER PRESIONADO PARA HABLAR (PTT)');
    const chip = escribirTexto('pa-mic-state-label', vivo ? 'EN EL AIRE (-20 dB)' : 'MICRÓFONO LISTO');
    if (chip) chip.classList.toggle('activo', vivo);
    const badge = elementoPorId('pa-channel-badge');
    if (badge) badge.classList.toggle('transmitiendo', vivo);
    escribirTexto('pa-channel-text', vivo ? 'TRANSMISIÓN EN VIVO (-20 dB)' : 'CANAL DE SALA: EN REPOSO');
    ponerLed('pa-channel-led', vivo);
    ponerLed('pa-global-status-led', vivo);
}

function abrirMicrofonoEnVivo() {
    actualizarEstadoPttUi(true);
    const chime = elementoPorId('pa-mic-check-chime-auto');
    if (!chime || chime.checked) enviarComando('tocar_chime_hifi');
    enviarComando('conmutar_ducking_manual', { activo: true });
    iniciarCapturaMicrofono();
}

function iniciarPttEnVivo(ev) {
    if (ev && ev.cancelable && ev.type === 'touchstart') ev.preventDefault();
    if (pttActivo) return;
    pttActivo = true;
    abrirMicrofonoEnVivo();
}

function detenerPttEnVivo() {
    if (lockMicActivo || !pttActivo) return;
    pttActivo = false;
    actualizarEstadoPttUi(false);
    enviarComando('conmutar_ducking_manual', { activo: false });
}

function conmutarLockMic() {
    lockMicActivo = !lockMicActivo;
    const lock = elementoPorId('pa-btn-lock-mic');
    if (lock) lock.classList.toggle('bloqueado', lockMicActivo);
    if (lockMicActivo) {
        if (!pttActivo) abrirMicrofonoEnVivo();
        pttActivo = true;
        toastMegafonia('Micrófono en Vivo Bloqueado • Transmisión continua activa');
    } else {
        pttActivo = false;
        actualizarEstadoPttUi(false);
        enviarComando('conmutar_ducking_manual', { activo: false });
        toastMegafonia('Micrófono en Vivo Desbloqueado • En reposo');
    }
}

// La cadena micrófono → ganancia → analizador se crea una vez y queda abierta.
function iniciarCapturaMicrofono() {
    const c = _cadenaMic;
    try {
        if (!c.contexto) {
            const Ctx = window.AudioContext || window.webkitAudioContext;
            if (!Ctx) throw new Error('Web Audio no disponible');
            c.contexto = new Ctx();
        }
        if (c.contexto.state === 'suspended') c.contexto.resume().catch(() => { });
    } catch (e) {
        console.warn('Acceso a micrófono no disponible:', e);
        return;
    }
    animarVuMeterMic();
    if (c.flujo || c.pedido) return;
    if (!navigator.mediaDevices || typeof navigator.mediaDevices.getUserMedia !== 'function') {
        console.warn('Acceso a micrófono no disponible:', 'sin mediaDevices');
        return;
    }
    c.pedido = navigator.mediaDevices.getUserMedia({
        audio: { echoCancellation: true, noiseSuppression: true, autoGainControl: false }
    }).then((flujo) => {
        c.flujo = flujo;
        const fuente = c.contexto.createMediaStreamSource(flujo);
        c.ganancia = c.contexto.createGain();
        c.ganancia.gain.value = _factorGananciaMic;
        c.analizador = c.contexto.createAnalyser();
        c.analizador.fftSize = 128;
        fuente.connect(c.ganancia);
        c.ganancia.connect(c.analizador);
    }).catch((e) => {
        console.warn('Acceso a micrófono no disponible:', e);
    }).finally(() => { c.pedido = null; });
}

function animarVuMeterMic() {
    if (_vuAnimando) return;
    _vuAnimando = true;
    const paso = () => {
        const barra = elementoPorId('pa-mic-vu-bar');
        if (!pttActivo && !lockMicActivo) {
            if (barra) barra.style.width = '0%';
            _vuAnimando = false;
            return;
        }
        const a = _cadenaMic.analizador;
        if (a && barra) {
            const datos = new Uint8Array(a.frequencyBinCount);
            a.getByteFrequencyData(datos);
            let suma = 0;
            for (let i = 0; i < datos.length; i++) suma += datos[i];
            const media = datos.length ? suma / datos.length : 0;
            barra.style.width = Math.min(100, Math.round((media / 128) * 100)) + '%';
        }
        requestAnimationFrame(paso);
    };
    requestAnimationFrame(paso);
}

function ajustarGananciaMicUi(valor) {
    const factor = Number(valor) / 100;
    _factorGananciaMic = isFinite(factor) ? factor : 1.0;
    if (_cadenaMic.ganancia) _cadenaMic.ganancia.gain.value = _factorGananciaMic;
    const db = Math.round(20 * Math.log10(_factorGananciaMic > 0 ? _factorGananciaMic : 0.001));
    escribirTexto('pa-mic-gain-val', (db >= 0 ? '+' : '') + db + ' dB');
}

// --- Agenda ---
function copiaPresetsAgenda() { return JSON.parse(JSON.stringify(PRESETS_AGENDA_DEFECTO)); }

function inicializarAgendaMegafonia() {
    rellenarSelectoresMegafonia();
    let guardado = null;
    try { guardado = window.localStorage.getItem(CLAVE_AGENDA_MEGAFONIA); } catch (e) { guardado = null; }
    if (guardado === null) {
        agendaMegafonia = copiaPresetsAgenda();
        guardarAgendaMegafonia();
    } else {
        try {
            const v = JSON.parse(guardado);
            agendaMegafonia = Array.isArray(v) ? v : copiaPresetsAgenda();
        } catch (e) {
            agendaMegafonia = copiaPresetsAgenda();
        }
    }
    actualizarContadorAvisosActivos();
    renderizarAgendaMegafonia();
    actualizarProximoAvisoBanner();
    // Un solo reloj de agenda por página, aunque la vista se inicialice otra vez.
    if (_temporizadorAgenda === null) _temporizadorAgenda = setInterval(verificarAgendaMegafoniaDaemon, 1000);
}

function guardarAgendaMegafonia() {
    try {
        window.localStorage.setItem(CLAVE_AGENDA_MEGAFONIA, JSON.stringify(agendaMegafonia));
    } catch (e) {
        console.error('Error al guardar agenda de megafonía:', e);
    }
    actualizarContadorAvisosActivos();
}

function actualizarContadorAvisosActivos() {
    const n = agendaMegafonia.filter((e) => e && e.activo).length;
    escribirTexto('pa-agenda-active-count', 'AGENDA: ' + n + (n === 1 ? ' AVISO ACTIVO' : ' AVISOS ACTIVOS'));
}

function diasDeEntrada(e) { return Array.isArray(e && e.dias) ? e.dias : []; }

function tarjetaAgenda(e) {
    const tarjeta = nodo('div', 'pa-agenda-card' + (e.activo ? '' : ' desactivado'));
    tarjeta.id = 'card-agenda-' + e.id;
    const cabecera = nodo('div', 'pa-agenda-card-cabecera');
    cabecera.appendChild(nodo('span', 'pa-agenda-hora', e.hora));
    cabecera.appendChild(nodo('span', 'pa-agenda-tipo', e.chime ? 'CHIME' : 'VOZ'));
    cabecera.appendChild(nodo('span', 'pa-agenda-titulo', e.titulo));
    tarjeta.appendChild(cabecera);
    const dias = nodo('div', 'pa-agenda-dias');
    const orden = [[1, 'L'], [2, 'M'], [3, 'M'], [4, 'J'], [5, 'V'], [6, 'S'], [0, 'D']];
    for (const [n, letra] of orden) {
        dias.appendChild(nodo('span', 'pa-day-chip-mini' + (diasDeEntrada(e).includes(n) ? ' activo' : ''), letra));
    }
    tarjeta.appendChild(dias);
    tarjeta.appendChild(nodo('div', 'pa-agenda-texto', '"' + (e.texto || '') + '"'));
    const tags = nodo('div', 'pa-agenda-tags');
    tags.appendChild(nodo('span', 'pa-tag', e.vozNombre || e.voz || ''));
    tags.appendChild(nodo('span', 'pa-tag', e.chime ? 'Campanilla Previa' : 'Sin Chime'));
    tags.appendChild(nodo('span', 'pa-tag' + (e.activo ? ' pa-tag-activo' : ''), e.activo ? '● ACTIVO' : '○ EN PAUSA'));
    tarjeta.appendChild(tags);
    const acciones = nodo('div', 'pa-agenda-acciones');
    const interruptor = nodo('label', 'pa-switch');
    const check = document.createElement('input');
    check.type = 'checkbox';
    check.checked = !!e.activo;
    check.addEventListener('change', () => conmutarAvisoActivo(e.id));
    interruptor.appendChild(check);
    interruptor.appendChild(nodo('span', 'pa-switch-pista'));
    acciones.appendChild(interruptor);
    acciones.appendChild(boton('pa-btn-icono', '▶', () => probarAvisoAgenda(e.id), 'Probar aviso'));
    acciones.appendChild(boton('pa-btn-icono', '✎', () => editarAvisoAgenda(e.id), 'Editar aviso'));
    acciones.appendChild(boton('pa-btn-icono pa-btn-borrar', '✕', () => eliminarAvisoAgenda(e.id), 'Eliminar aviso'));
    tarjeta.appendChild(acciones);
    return tarjeta;
}

function renderizarAgendaMegafonia() {
    const cont = elementoPorId('pa-agenda-cards-container');
    if (!cont) return;
    const lista = agendaMegafonia
        .filter((e) => e && (filtroDiaAgendaActual === -1 || diasDeEntrada(e).includes(filtroDiaAgendaActual)))
        .sort((a, b) => String(a.hora).localeCompare(String(b.hora)));
    cont.replaceChildren();
    if (lista.length === 0) {
        const vacio = nodo('div', 'pa-agenda-vacia');
        vacio.appendChild(nodo('div', 'pa-agenda-vacia-titulo', 'No hay avisos programados para este día.'));
        vacio.appendChild(nodo('div', 'pa-agenda-vacia-pista', 'Pulsa "+ NUEVO AVISO PROGRAMADO" para crear uno.'));
        cont.appendChild(vacio);
        return;
    }
    for (const e of lista) cont.appendChild(tarjetaAgenda(e));
}

function filtrarAgendaPorDia(dia) {
    filtroDiaAgendaActual = Number(dia);
    document.querySelectorAll('#pa-day-filters button').forEach((b) => {
        b.classList.toggle('activo', Number(b.dataset.dia) === filtroDiaAgendaActual);
    });
    escribirTexto('pa-agenda-filter-count', filtroDiaAgendaActual === -1 ? 'MOSTRANDO TODOS LOS AVISOS'
        : 'FILTRADO: SOLO ' + NOMBRES_DIA_AGENDA[filtroDiaAgendaActual]);
    renderizarAgendaMegafonia();
}

function entradaAgenda(id) { return agendaMegafonia.find((e) => e && e.id === id) || null; }

function conmutarAvisoActivo(id) {
    const e = entradaAgenda(id);
    if (!e) return;
    e.activo = !e.activo;
    guardarAgendaMegafonia();
    renderizarAgendaMegafonia();
    actualizarProximoAvisoBanner();
    toastMegafonia((e.activo ? 'Activado' : 'Pausado') + ': "' + e.titulo + '"');
}

function eliminarAvisoAgenda(id) {
    const e = entradaAgenda(id);
    if (!e) return;
    agendaMegafonia = agendaMegafonia.filter((x) => x !== e);
    guardarAgendaMegafonia();
    renderizarAgendaMegafonia();
    actualizarProximoAvisoBanner();
    toastMegafonia('Aviso eliminado: "' + e.titulo + '"');
}

function probarAvisoAgenda(id) {
    const e = entradaAgenda(id);
    if (!e) return;
    enviarComando('sintetizar_anuncio', { texto: e.texto, voz: e.voz, chime: !!e.chime, alerta: alertaDeEntrada(e) });
    toastMegafonia('Emitiendo prueba de "' + e.titulo + '" con Auto-Ducking');
}

// --- Formulario de la agenda ---
function marcarDiasFormulario(dias) {
    document.querySelectorAll('#pa-form-dias-group .pa-day-checkbox-label').forEach((el) => {
        el.classList.toggle('seleccionado', dias.includes(Number(el.dataset.dia)));
    });
}

function mostrarModalAviso(visible) {
    const m = elementoPorId('pa-modal-crear-aviso');
    if (m) m.classList.toggle('activo', visible);
}

function abrirModalNuevoAvisoAgenda() {
    rellenarSelectoresMegafonia();
    escribirTexto('pa-modal-form-titulo', 'NUEVO AVISO PROGRAMADO EN AGENDA');
    const campos = { 'pa-form-edit-id': '', 'pa-form-titulo': '', 'pa-form-texto': '', 'pa-form-hora': '12:00' };
    for (const id of Object.keys(campos)) { const el = elementoPorId(id); if (el) el.value = campos[id]; }
    const alerta = elementoPorId('pa-form-select-alerta');
    if (alerta) alerta.value = 'chime_tubular';
    marcarDiasFormulario(TODOS_LOS_DIAS);
    mostrarModalAviso(true);
}

function editarAvisoAgenda(id) {
    const e = entradaAgenda(id);
    if (!e) return;
    rellenarSelectoresMegafonia();
    escribirTexto('pa-modal-form-titulo', 'EDITAR AVISO DE AGENDA');
    const campos = { 'pa-form-edit-id': e.id, 'pa-form-titulo': e.titulo, 'pa-form-texto': e.texto, 'pa-form-hora': e.hora };
    for (const k of Object.keys(campos)) { const el = elementoPorId(k); if (el) el.value = campos[k] || ''; }
    const voz = elementoPorId('pa-form-select-voz');
    if (voz) voz.value = e.voz;
    const alerta = elementoPorId('pa-form-select-alerta');
    if (alerta) alerta.value = alertaDeEntrada(e);
    marcarDiasFormulario(diasDeEntrada(e));
    mostrarModalAviso(true);
}

function guardarAvisoFormularioAgenda() {
    const leer = (id) => { const el = elementoPorId(id); return el ? String(el.value).trim() : ''; };
    const titulo = leer('pa-form-titulo');
    const hora = leer('pa-form-hora');
    const texto = leer('pa-form-texto');
    if (!titulo || !hora || !texto) {
        toastMegafonia('Por favor completa el título, horario y texto del aviso.');
        return;
    }
    const dias = [];
    document.querySelectorAll('#pa-form-dias-group .pa-day-checkbox-label.seleccionado').forEach((el) => {
        dias.push(Number(el.dataset.dia));
    });
    if (dias.length === 0) {
        toastMegafonia('Selecciona al menos un día de la semana para el aviso.');
        return;
    }
    const voz = valorSelect('pa-form-select-voz', 'es_AR-daniela-high');
    const alerta = valorSelect('pa-form-select-alerta', 'chime_tubular');
    const datos = { titulo, hora, texto, voz, vozNombre: etiquetaVoz(voz), alerta, chime: alerta !== 'ninguno', dias };
    const existente = entradaAgenda(leer('pa-form-edit-id'));
    if (existente) Object.assign(existente, datos);
    else agendaMegafonia.push(Object.assign({ id: 'agenda-' + Date.now(), activo: true }, datos));
    guardarAgendaMegafonia();
    renderizarAgendaMegafonia();
    actualizarProximoAvisoBanner();
    cerrarModalNuevoAvisoAgenda();
    toastMegafonia('Aviso "' + titulo + '" guardado exitosamente en la agenda.');
}

function cerrarModalNuevoAvisoAgenda() { mostrarModalAviso(false); }

function cerrarModalAvisoSiFondo(ev) {
    if (ev && ev.target === ev.currentTarget) cerrarModalNuevoAvisoAgenda();
}

function toggleDiaSeleccionForm(el) {
    if (el && el.classList) el.classList.toggle('seleccionado');
}

function actualizarProximoAvisoBanner() {
    const ahora = new Date();
    const hm = horaMinutoLocal(ahora);
    const hoy = ahora.getDay();
    const activos = agendaMegafonia.filter((e) => e && e.activo);
    const proximos = activos.filter((e) => diasDeEntrada(e).includes(hoy) && String(e.hora) >= hm)
        .sort((a, b) => String(a.hora).localeCompare(String(b.hora)));
    escribirTexto('pa-proximo-aviso-desc', proximos.length > 0
        ? 'Hoy a las ' + proximos[0].hora + ' • "' + proximos[0].titulo + '"'
        : 'Agenda monitoreando ' + activos.length + ' eventos semanales activos');
}

function verificarAgendaMegafoniaDaemon() {
    const ahora = new Date();
    const hm = horaMinutoLocal(ahora);
    const clave = ahora.toDateString() + '_' + hm;
    if (clave === ultimoMinutoEmitido) return;
    const hoy = ahora.getDay();
    const candidatas = agendaMegafonia.filter((e) => e && e.activo && e.hora === hm && diasDeEntrada(e).includes(hoy));
    if (candidatas.length === 0) return;
    ultimoMinutoEmitido = clave;
    const e = candidatas[0];
    console.log('[Megafonía Agenda] Disparando aviso programado autónomo: "' + e.titulo + '" (' + e.hora + ')');
    enviarComando('sintetizar_anuncio', {
        texto: e.texto, voz: e.voz, chime: !!e.chime, alerta: alertaDeEntrada(e), clave_agenda: hm + '|' + e.texto
    });
    toastMegafonia('Aviso programado disparado: "' + e.titulo + '" (' + e.hora + ') con Auto-Ducking');
    canalDeSalaEnVivo('AVISO EN CURSO: ' + e.titulo);
    setTimeout(() => {
        canalDeSalaEnReposo();
        actualizarProximoAvisoBanner();
    }, 8000);
}
