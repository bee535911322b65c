// Telemetría de la página: el pulso que empuja el back end (hasta 60 por segundo,
// solo en la ventana) y el sondeo de "/api/telemetria" (cada 500 ms; cada 1,5 s
// mientras llegan pulsos). Un teléfono solo tiene el sondeo.

// Lecturas compartidas con el visualizador (si su área no las declaró, se crean aquí).
if (typeof datosAudioReal === 'undefined') {
    window.datosAudioReal = { pico_l: 0, pico_r: 0, graves: 0, medios: 0, agudos: 0 };
}
if (!(window.bufferEspectroReal instanceof Float32Array)) window.bufferEspectroReal = new Float32Array(31);
if (!(window.bufferOndaReal instanceof Float32Array)) window.bufferOndaReal = new Float32Array(512);
if (typeof window.lenOndaReal !== 'number') window.lenOndaReal = 0;

window.__ultimoPulsoNativo = 0;
var _ultimaLineaTiempoMs = 0;
var _ultimoSegundoLinea = -1;
var _sondeoEnCurso = false;
var _ultimoSondeoConPulsosMs = 0;
// El texto de la última respuesta del sondeo que despertó el bucle de cuadros
// ('' tras un pulso o una respuesta obsoleta: la próxima lo despierta).
var _ultimoTextoSondeo = '';

var INTERVALO_SONDEO_MS = 500;
var SONDEO_CON_PULSOS_MS = 1500;
var PULSO_VIGENTE_MS = 350;
var MARGEN_FIN_PISTA_S = 0.35;
var GUARDA_AVANCE_MS = 1400;
// Tras un avance automático, el motor sigue informando el fin de la pista anterior
// hasta que la nueva termina de cargarse, lo que en una máquina cargada puede
// durar más que la guarda. Hasta verlo sonar (o pasado este plazo, si la pista
// nueva nunca arranca) ningún fin de pista cuenta.
var PLAZO_ARRANQUE_TRAS_AVANCE_MS = 8000;
var _avanceEsperandoArranqueMs = 0;

function relojPagina() {
    return (window.performance && typeof performance.now === 'function') ? performance.now() : Date.now();
}

function pulsosActivos() {
    return window.__ultimoPulsoNativo > 0 && (relojPagina() - window.__ultimoPulsoNativo) < PULSO_VIGENTE_MS;
}

function radioSonando() {
    const el = (typeof audioRadioElement !== 'undefined') ? audioRadioElement : null;
    return typeof radioActivaId !== 'undefined' && radioActivaId !== null && radioActivaId !== '' &&
        !!el && !el.paused;
}

function actualizarLineasDeTiempo() {
    llamarSiExiste('actualizarBarraScrubber');
    llamarSiExiste('sincronizarVersoConTiempo', tiempoActualSeg);
}

// Fin de pista: la bandera del motor, o la posición a 0,35 s del final.
function verificarAutoAvancePista(tAct, tTot, sonando, finPista) {
    if (transicionandoTrack) return;
    if (_avanceEsperandoArranqueMs !== 0) {
        if (sonando && finPista !== true) _avanceEsperandoArranqueMs = 0;
        else if (Date.now() - _avanceEsperandoArranqueMs < PLAZO_ARRANQUE_TRAS_AVANCE_MS) return;
        else _avanceEsperandoArranqueMs = 0;
    }
    const porBandera = finPista === true;
    const porDuracion = tTot > 0 && tAct >= tTot - MARGEN_FIN_PISTA_S && (sonando || tAct > 0);
    if (!porBandera && !porDuracion) return;
    transicionandoTrack = true;
    _avanceEsperandoArranqueMs = Date.now();
    console.log('[Auto-Next Soberano] Fin de pista detectado: eof=' + finPista + ', dur=' + porDuracion + '. Avanzando...');
    try {
        avanzarPistaSiguiente();
    } finally {
        setTimeout(() => { transicionandoTrack = false; }, GUARDA_AVANCE_MS);
    }
}

// Entrega al visor un espectro (31 tercios) y una onda (hasta 512 muestras) que
// no vienen del motor (la emisora que suena en la página).
function cargarLecturasVisuales(espectro, onda) {
    copiarLista(window.bufferEspectroReal, espectro, 31);
    if (onda && typeof onda.length === 'number') window.lenOndaReal = copiarLista(window.bufferOndaReal, onda, 512);
}

function copiarLista(destino, origen, maximo) {
    if (!origen || typeof origen.length !== 'number') return 0;
    const n = Math.min(origen.length, maximo, destino.length);
    for (let i = 0; i < n; i++) {
        const v = Number(origen[i]);
        destino[i] = isFinite(v) ? v : 0;
    }
    return n;
}

// ¿Trae `origen` lo mismo que ya hay en `destino` (tal como lo dejaría copiarLista,
// redondeado a 32 bits en un Float32Array)?
function listaIgual(destino, origen, maximo) {
    if (!origen || typeof origen.length !== 'number') return true;
    const n = Math.min(origen.length, maximo, destino.length);
    const f32 = destino instanceof Float32Array;
    for (let i = 0; i < n; i++) {
        let v = Number(origen[i]);
        v = isFinite(v) ? v : 0;
        if (destino[i] !== (f32 ? Math.fround(v) : v)) return false;
    }
    return true;
}

// Los valores sueltos del último pulso, para reconocer uno repetido.
var _ultimoPulsoEscalares = [];

function escalaresPulsoIguales(valores) {
    const previos = _ultimoPulsoEscalares;
    let iguales = previos.length === valores.length;
    for (let i = 0; iguales && i < valores.length; i++) iguales = Object.is(previos[i], valores[i]);
    _ultimoPulsoEscalares = valores;
    return iguales;
}

// El pulso nativo: solo escribe en los arreglos y el registro compartido; toca el
// documento solo al cambiar el estado de reproducción y, como mucho cada 100 ms,
// para la línea de tiempo. Un pulso igual al anterior (el que se repite en
// reposo) no pide cuadro: sólo repasa lo dibujado.
window.__pulsoTelemetriaNativa60Fps = function (pl, pr, tAct, tTot, sonando, finPista, bandas, onda,
    gFft, mFft, aFft, corrFase, iacc, asw) {
    const repetido = escalaresPulsoIguales([pl, pr, tAct, tTot, sonando, finPista, gFft, mFft, aFft, corrFase, iacc, asw]) &&
        listaIgual(window.bufferEspectroReal, bandas, 31) &&
        (!onda || typeof onda.length !== 'number' ||
            (Math.min(onda.length, 512) === window.lenOndaReal && listaIgual(window.bufferOndaReal, onda, 512)));
    if (radioSonando()) {
        reproduciendo = true;
        llamarSiExiste('actualizarVisualizadorConRadio');
        llamarSiExiste('despertarBucleVisual');
        return;
    }
    if (gFft !== undefined) datosAudioReal.graves = gFft;
    if (mFft !== undefined) datosAudioReal.medios = mFft;
    if (aFft !== undefined) datosAudioReal.agudos = aFft;
    if (corrFase !== undefined) datosAudioReal.correlacion_fase = corrFase;
    if (iacc !== undefined) datosAudioReal.iacc = iacc;
    if (asw !== undefined) datosAudioReal.asw = asw;

    const ahora = relojPagina();
    window.__ultimoPulsoNativo = ahora;
    // Un pulso con algo nuevo hace que el próximo sondeo, aunque repita el anterior, pida cuadro.
    if (!repetido) _ultimoTextoSondeo = '';
    datosAudioReal.pico_l = pl;
    datosAudioReal.pico_r = pr;

    const suena = !!sonando;
    // Un pulso hecho antes de que el motor aplicara la última orden de transporte
    // no deshace el estado que la orden pidió.
    if (estadoReproduccionAdoptable(suena) && suena !== reproduciendo) {
        reproduciendo = suena;
        actualizarEstadoVisualPlay();
    }
    if (typeof tAct === 'number' && tAct >= 0) tiempoActualSeg = tAct;
    if (typeof tTot === 'number' && tTot > 0) duracionTotalSeg = tTot;

    if (suena || finPista === true) {
        const segundo = Math.floor(tiempoActualSeg);
        if (ahora - _ultimaLineaTiempoMs >= 100 || segundo !== _ultimoSegundoLinea) {
            _ultimaLineaTiempoMs = ahora;
            _ultimoSegundoLinea = segundo;
            actualizarLineasDeTiempo();
        }
        verificarAutoAvancePista(tAct, tTot, suena, finPista);
    }
    copiarLista(window.bufferEspectroReal, bandas, 31);
    if (onda && typeof onda.length === 'number') {
        window.lenOndaReal = copiarLista(window.bufferOndaReal, onda, 512);
    }
    llamarSiExiste(repetido ? 'repasarSinCuadro' : 'despertarBucleVisual');
};

var ICONOS_NIVEL_EVENTO = { Exito: '✅', Advertencia: '⚠️', ErrorCritico: '🚨' };

function textoEventoSistema(ev) {
    const icono = ICONOS_NIVEL_EVENTO[ev && ev.nivel] || 'ℹ️';
    const codigo = (ev && ev.codigo != null) ? String(ev.codigo) : '';
    const descripcion = (ev && ev.descripcion != null) ? String(ev.descripcion) : '';
    return icono + ' [' + codigo + '] ' + descripcion;
}

function colorVar(nombre) { return 'var(' + nombre + ')'; }

// El sondeo llega cada medio segundo con lo mismo casi siempre: el texto se toca
// sólo si cambia (reescribirlo igual obliga a rehacer la disposición y a repintar).
function textoSiCambia(el, texto) {
    if (el.textContent !== texto) el.textContent = texto;
}

// Estado de la salida: solo cuando cambió la frecuencia, bit-perfect o el modo exclusivo.
function aplicarEstadoSalida(t) {
    if (t.dac_sr === window._ultimoDacSr && t.bit_perfect === window._ultimoBp && t.modo_exclusivo === window._ultimoExcl) return;
    window._ultimoDacSr = t.dac_sr;
    window._ultimoBp = t.bit_perfect;
    window._ultimoExcl = t.modo_exclusivo;

    const modo = t.modo_exclusivo ? 'WASAPI EXCLUSIVE' : 'WASAPI SHARED';
    const bp = t.bit_perfect ? '[BIT-PERFECT]' : 'DSP / RESAMPLED';
    const khz = (Number(t.dac_sr) / 1000).toFixed(1);
    const bits = t.dac_bits;
    if (t.es_lossy) escribirTexto('txt-status-dac', 'FUENTE COMPRIMIDA (MP3/AAC) • -1.5 dB [LOSSY SAFE]');
    else escribirTexto('txt-status-dac', modo + ': ' + khz + ' kHz / ' + bits + 'b (' + bp + ')');
    const led = document.getElementById('led-status-dac');
    if (led) {
        const c = t.es_lossy ? colorVar('--ambar-led') : (t.bit_perfect ? colorVar('--verde-fosforo') : colorVar('--ambar-led'));
        led.style.background = c;
        led.style.boxShadow = '0 0 8px ' + c;
    }
    escribirTexto('txt-status-pcores', 'P-CORE #' + t.pcore_audio + ' (DSP) • #' + t.pcore_dac + ' (DAC)');
    if (document.getElementById('cfg-dac-sr')) escribirTexto('cfg-dac-sr', khz + ' kHz / ' + bits + '-bit Float');
    const bpEl = document.getElementById('cfg-dac-bp');
    if (bpEl) {
        bpEl.textContent = t.bit_perfect ? '100% PURO (Oscilador Emparejado)' : 'Resampleado / Modo Compartido';
        bpEl.style.color = t.bit_perfect ? colorVar('--verde-fosforo') : colorVar('--ambar-led');
    }
    if (document.getElementById('cfg-dsp-pcore')) {
        escribirTexto('cfg-dsp-pcore', 'P-Core #' + t.pcore_audio + ' (TIME_CRITICAL +15 • MMCSS Pro Audio)');
    }
    if (document.getElementById('cfg-dac-pcore')) {
        escribirTexto('cfg-dac-pcore', 'P-Core #' + t.pcore_dac + ' (TIME_CRITICAL +15 • WASAPI Callback)');
    }
}

function dosDigitos(n) { return String(n).padStart(2, '0'); }

function mmss(seg) {
    const s = Math.max(0, Math.floor(Number(seg) || 0));
    return dosDigitos(Math.floor(s / 60)) + ':' + dosDigitos(s % 60);
}

// Cuánto tarda como mucho una orden de preescucha en verse en la telemetría.
var PLAZO_ORDEN_CUE_MS = 800;
// Cuánto puede tardar el plato B en sonar tras una orden (la pista se decodifica en RAM).
var PLAZO_CARGA_DECK_B_MS = 5000;
var _deckBVistoSonarMs = 0;

function aplicarOtrosEstados(t, obsoleta = false) {
    // Modo espacial y topología de sala: los del motor, aunque la salida no cambie.
    if (typeof t.modo_inmersivo === 'number' && t.modo_inmersivo !== modoInmersivoActual) {
        if (existeFuncion('adoptarModoInmersivoDelMotor')) window.adoptarModoInmersivoDelMotor(t.modo_inmersivo);
        else modoInmersivoActual = t.modo_inmersivo;
    }
    if (typeof t.topologia_sala === 'number') {
        document.querySelectorAll('#topologia-sala-row .preset-chip').forEach((chip, i) => {
            chip.classList.toggle('activo', i === t.topologia_sala);
        });
    }
    // Enlace de malla / red local.
    const txtMesh = document.getElementById('txt-status-mesh');
    const ledMesh = document.getElementById('led-status-mesh');
    if ('tailscale_activo' in t && txtMesh && ledMesh) {
        if (t.tailscale_activo && t.ip_tailscale) {
            const tipo = (!t.tipo_vpn || t.tipo_vpn === 'Ninguna') ? 'VPN' : String(t.tipo_vpn).toUpperCase();
            textoSiCambia(txtMesh, tipo + ': ' + t.ip_tailscale);
            ledMesh.style.background = colorVar('--verde-fosforo');
            ledMesh.style.boxShadow = '0 0 8px ' + colorVar('--verde-fosforo');
        } else {
            textoSiCambia(txtMesh, 'REPOSO (LAN: ' + (t.ip_lan || '127.0.0.1') + ')');
            ledMesh.style.background = colorVar('--text-muted');
            ledMesh.style.boxShadow = 'none';
        }
    }
    // Locución en sala.
    if ('locucion_activa' in t) {
        const badge = document.getElementById('pa-status-badge');
        const texto = document.getElementById('pa-status-text');
        if (badge) badge.classList.toggle('transmitiendo', !!t.locucion_activa);
        if (texto) {
            if (t.locucion_activa) {
                const f = (typeof t.ducking_factor === 'number') ? Math.round(t.ducking_factor * 100) : 10;
                textoSiCambia(texto, 'EN EL AIRE • AUTO-DUCKING (' + f + '%)');
            } else {
                textoSiCambia(texto, 'CANAL DE SALA EN REPOSO');
            }
        }
    }
    // Preescucha por auriculares. Justo tras una orden de preescucha el programa
    // aún puede contestar la de antes: esa respuesta ni reabre el dock ni deshace
    // el ruteo o el volumen elegidos.
    const cueReciente = typeof ultimaOrdenCueMs === 'number' && Date.now() - ultimaOrdenCueMs < PLAZO_ORDEN_CUE_MS;
    if ('cue_activo' in t && !obsoleta && !cueReciente) {
        const estado = estadoCuePfl;
        estado.activo = !!t.cue_activo;
        if ('cue_pista_id' in t) estado.pistaId = t.cue_pista_id;
        if ('cue_tiempo' in t) estado.tiempo = t.cue_tiempo;
        if ('cue_duracion' in t) estado.duracion = t.cue_duracion;
        if ('modo_ruteo_cue' in t) estado.modo = t.modo_ruteo_cue;
        const dock = document.getElementById('dock-cue-pfl');
        if (estado.activo) {
            if (dock && dock.style.display !== 'flex') llamarSiExiste('mostrarDockCuePfl', estado.pistaId, '');
            escribirTexto('cue-dock-time', mmss(estado.tiempo) + ' / ' + mmss(estado.duracion));
            const slider = document.getElementById('cue-seek-slider');
            if (slider && document.activeElement !== slider && estado.duracion > 0) {
                slider.value = Math.min(100, Math.max(0, (estado.tiempo / estado.duracion) * 100)).toFixed(1);
            }
        } else if (dock && dock.style.display !== 'none' && dock.style.display !== '') {
            dock.style.display = 'none';
        }
        const sufijo = '-' + estado.pistaId;
        document.querySelectorAll('.btn-cue-pfl').forEach((b) => {
            const id = b.id || '';
            const sonando = estado.activo && (id.endsWith(sufijo) || id.indexOf('cue-drawer-' + estado.pistaId) >= 0);
            b.classList.toggle('activo-sonando', sonando);
        });
    }
    // Doble bandeja y deck B.
    if ('modo_doble_bandeja' in t && !!t.modo_doble_bandeja !== modoDobleBandejaActivo) {
        modoDobleBandejaActivo = !!t.modo_doble_bandeja;
    }
    if ('deck_b_reproduciendo' in t && !obsoleta) {
        const actual = (typeof deckBPlaying !== 'undefined') ? !!deckBPlaying : !!window.deckBPlaying;
        if (t.deck_b_reproduciendo) _deckBVistoSonarMs = Date.now();
        // Tras una orden de la página el motor puede estar aún instalando la pista
        // del plato B: su "no suena" no apaga el play recién pedido.
        const instalando = actual && !t.deck_b_reproduciendo && typeof ultimaOrdenEnviadaMs === 'number' &&
            ultimaOrdenEnviadaMs > _deckBVistoSonarMs && Date.now() - ultimaOrdenEnviadaMs < PLAZO_CARGA_DECK_B_MS;
        if (!instalando && !!t.deck_b_reproduciendo !== actual) {
            deckBPlaying = !!t.deck_b_reproduciendo;
            const btn = document.getElementById('btn-play-deck-b');
            if (btn) btn.classList.toggle('activo', !!t.deck_b_reproduciendo);
            const jog = document.getElementById('jog-disc-b');
            if (jog) jog.classList.toggle('jog-rotating', !!t.deck_b_reproduciendo);
        }
    }
}

// obsoleta: la respuesta se pidió antes de la última orden de la página; su estado
// de reproducción, posición y pista es anterior a esa orden y no se adopta.
// igual: la respuesta dice lo mismo que la anterior, ya dibujada: el bucle de
// cuadros no pide un cuadro, sólo repasa lo que muestra (en reposo, nada).
function aplicarTelemetria(t, conPulsos, obsoleta = false, igual = false) {
    if (!conPulsos) {
        if (Array.isArray(t.onda)) window.lenOndaReal = copiarLista(window.bufferOndaReal, t.onda, 512);
        // "espectro" trae las 48 bandas de Bark; el visor dibuja 31 tercios de octava.
        if (Array.isArray(t.espectro)) barkATercios(t.espectro, window.bufferEspectroReal);
    }
    if (Array.isArray(t.mensajes)) {
        t.mensajes.forEach((ev) => llamarSiExiste('mostrarNotificacionToast', textoEventoSistema(ev)));
    }
    const suena = !!t.reproduciendo;
    if (!obsoleta && estadoReproduccionAdoptable(suena) && suena !== reproduciendo) {
        reproduciendo = suena;
        actualizarEstadoVisualPlay();
    }
    if (!reproduciendo) window.bufferEspectroReal.fill(0);
    datosAudioReal = t;
    if (!obsoleta && reproduciendo) {
        if (typeof t.tiempo === 'number' && t.tiempo >= 0) tiempoActualSeg = t.tiempo;
        if (typeof t.duracion === 'number' && t.duracion > 0) duracionTotalSeg = t.duracion;
        actualizarLineasDeTiempo();
    }
    const idActivo = pistaActivaGlobal ? (idDePista(pistaActivaGlobal) || 0) : 0;
    const pendiente = typeof t.pista_id === 'number' && idPistaDelSondeoPendiente(t.pista_id);
    const hojaFija = !obsoleta && typeof t.pista_id === 'number' && hojaElegidaSobrePistaDelMotor(t.pista_id);
    if (!obsoleta && typeof t.pista_id === 'number' && t.pista_id > 0 && !transicionandoTrack &&
        String(t.pista_id) !== String(idActivo) && !pendiente && !hojaFija) {
        sincronizarPistaActivaDesdeBackend(t.pista_id);
    }
    if (!obsoleta) verificarAutoAvancePista(tiempoActualSeg, duracionTotalSeg, reproduciendo, t.fin_de_pista);
    aplicarEstadoSalida(t);
    aplicarOtrosEstados(t, obsoleta);
    llamarSiExiste(igual ? 'repasarSinCuadro' : 'despertarBucleVisual');
}

async function sondearTelemetria() {
    const conPulsos = pulsosActivos();
    if (conPulsos) {
        const ahora = relojPagina();
        if (ahora - _ultimoSondeoConPulsosMs < SONDEO_CON_PULSOS_MS) return;
        _ultimoSondeoConPulsosMs = ahora;
    }
    if (_sondeoEnCurso) return;
    _sondeoEnCurso = true;
    try {
        const pedidaMs = Date.now();
        const r = await fetch(API_BASE + '/api/telemetria', { cache: 'no-store' });
        if (r.ok) {
            // En reposo el programa contesta lo mismo cada medio segundo.
            const texto = await r.text();
            const t = JSON.parse(texto);
            if (t && typeof t === 'object') {
                const obsoleta = ultimaOrdenEnviadaMs >= pedidaMs;
                const igual = !obsoleta && texto === _ultimoTextoSondeo;
                _ultimoTextoSondeo = obsoleta ? '' : texto;
                aplicarTelemetria(t, pulsosActivos(), obsoleta, igual);
            }
        }
    } catch (e) {
        if (reproduciendo) {
            tiempoActualSeg += 0.030;
            actualizarLineasDeTiempo();
        }
    } finally {
        _sondeoEnCurso = false;
    }
}

var temporizadorTelemetria = setInterval(sondearTelemetria, INTERVALO_SONDEO_MS);

// Auditor del flujo del usuario: solo en memoria.
var AuditorFlujoUsuario = {
    inicio: relojPagina(),
    tiempoPrimerAudioMs: null,
    clicsMuertos: 0,
    rebotesModales: 0,
    aperturaModalMs: null,
    eventos: [],
    registrar(categoria, accion, detalle = '') {
        const t = Math.round(relojPagina() - this.inicio);
        this.eventos.push({ t: t, cat: categoria, act: accion, det: detalle });
        if (this.eventos.length > 100) this.eventos.shift();
        if (accion === 'play' && this.tiempoPrimerAudioMs === null) {
            this.tiempoPrimerAudioMs = t;
            console.log('⏱️ [UX Audit] Tiempo hasta el primer sonido: ' + t + ' ms');
        }
    },
    registrarAperturaModal(idModal) {
        this.aperturaModalMs = relojPagina();
        this.registrar('modal', 'abrir', idModal);
    },
    registrarCierreModal(idModal, conCambios = false) {
        if (this.aperturaModalMs !== null) {
            const abierto = relojPagina() - this.aperturaModalMs;
            this.aperturaModalMs = null;
            if (!conCambios && abierto < 2500) {
                this.rebotesModales++;
                this.registrar('friccion', 'rebote_modal', idModal + ' en ' + Math.round(abierto) + 'ms');
            }
        }
        this.registrar('modal', 'cerrar', idModal);
    },
    registrarClicMuerto(elem) {
        this.clicsMuertos++;
        let det = 'desconocido';
        if (elem) det = elem.id ? '#' + elem.id : (elem.className ? String(elem.className) : String(elem.tagName || ''));
        this.registrar('friccion', 'clic_muerto', det);
    },
    obtenerMetricas() {
        return {
            tiempoPrimerAudioMs: this.tiempoPrimerAudioMs,
            clicsMuertos: this.clicsMuertos,
            rebotesModales: this.rebotesModales,
            totalEventos: this.eventos.length,
            historial: this.eventos.slice()
        };
    }
};
window.AuditorFlujoUsuario = AuditorFlujoUsuario;

window.addEventListener('click', (ev) => {
    const el = ev.target && ev.target.closest ? ev.target.closest('[disabled], [aria-disabled="true"]') : null;
    if (el) AuditorFlujoUsuario.registrarClicMuerto(el);
}, true);

window.verificarAutoAvancePista = verificarAutoAvancePista;

// Una hoja del cancionero en pantalla sigue ahí mientras el motor tenga la
// misma pista que cuando se eligió; si el motor pasa a otra, manda el motor.
function hojaElegidaSobrePistaDelMotor(idMotor) {
    const hoja = pistaActivaGlobal;
    if (!hoja || !hoja.hoja_cancionero) return false;
    if (hoja.pista_motor === undefined) hoja.pista_motor = idMotor;
    return hoja.pista_motor === idMotor;
}
