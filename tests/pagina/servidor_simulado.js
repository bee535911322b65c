// Servidor de prueba que ocupa el lugar del programa: sirve la página ensamblada en
// "/" con la inyección del puerto y de la biblioteca inicial, el catálogo
// "/api/albumes", "/api/telemetria" con el estado de un motor simulado y
// "/api/comando", que registra cada orden recibida y la aplica al motor simulado.
// Las órdenes que la página manda por IPC en las pruebas llegan aquí por
// "/prueba/ipc" (el puente IPC simulado las reenvía), para que el motor simulado
// reaccione igual que el de verdad.
'use strict';
const http = require('http');

const MARCADOR = '/* __INYECCION_BIBLIOTECA_NATIVA__ */';

function nuevoEstadoMotor() {
    return {
        pico_l: 0, pico_r: 0, graves: 0, medios: 0, agudos: 0,
        tiempo: 0, duracion: 0, reproduciendo: false, fin_de_pista: false,
        bit_perfect: true, modo_exclusivo: true, dac_sr: 44100, dac_bits: 32,
        pcore_audio: 4, pcore_dac: 6, pista_idx: 0, pista_id: 0,
        tailscale_activo: false, ip_tailscale: '', tipo_vpn: 'Ninguna', ip_lan: '127.0.0.1', magic_dns: 'ridazer',
        locucion_activa: false, ducking_factor: 1, modo_doble_bandeja: false, deck_b_cargado: false,
        deck_b_reproduciendo: false, deck_b_tiempo: 0, deck_b_duracion: 0, crossfader: 0.5, es_lossy: false,
        topologia_sala: 0, modo_inmersivo: 0, correlacion_fase: 1, iacc: 0, asw: 0,
        cue_activo: false, cue_pista_id: -1, cue_tiempo: 0, cue_duracion: 0, modo_ruteo_cue: 0
    };
}

// La respuesta de "/api/telemetria" con la forma del programa: 44 miembros en orden fijo.
function textoTelemetria(e, mensajes) {
    const f = (v, d) => Number(v).toFixed(d);
    const b = (v) => (v ? 'true' : 'false');
    const q = (v) => '"' + v + '"';
    const lista = (n) => '[' + new Array(n).fill('0.000').join(',') + ']';
    const miembros = [
        ['pico_l', f(e.pico_l, 4)], ['pico_r', f(e.pico_r, 4)], ['graves', f(e.graves, 4)],
        ['medios', f(e.medios, 4)], ['agudos', f(e.agudos, 4)], ['tiempo', f(e.tiempo, 2)],
        ['duracion', f(e.duracion, 2)], ['reproduciendo', b(e.reproduciendo || e.deck_b_reproduciendo)],
        ['fin_de_pista', b(e.fin_de_pista)], ['bit_perfect', b(e.bit_perfect)],
        ['modo_exclusivo', b(e.modo_exclusivo)], ['dac_sr', String(e.dac_sr)], ['dac_bits', String(e.dac_bits)],
        ['pcore_audio', String(e.pcore_audio)], ['pcore_dac', String(e.pcore_dac)],
        ['pista_idx', String(e.pista_idx)], ['pista_id', String(e.pista_id)],
        ['tailscale_activo', b(e.tailscale_activo)], ['ip_tailscale', q(e.ip_tailscale)],
        ['tipo_vpn', q(e.tipo_vpn)], ['ip_lan', q(e.ip_lan)], ['magic_dns', q(e.magic_dns)],
        ['locucion_activa', b(e.locucion_activa)], ['ducking_factor', f(e.ducking_factor, 2)],
        ['modo_doble_bandeja', b(e.modo_doble_bandeja)], ['deck_b_cargado', b(e.deck_b_cargado)],
        ['deck_b_reproduciendo', b(e.deck_b_reproduciendo)], ['deck_b_tiempo', f(e.deck_b_tiempo, 2)],
        ['deck_b_duracion', f(e.deck_b_duracion, 2)], ['crossfader', f(e.crossfader, 2)],
        ['es_lossy', b(e.es_lossy)], ['topologia_sala', String(e.topologia_sala)],
        ['modo_inmersivo', String(e.modo_inmersivo)], ['correlacion_fase', f(e.correlacion_fase, 3)],
        ['iacc', f(e.iacc, 3)], ['asw', f(e.asw, 1)], ['cue_activo', b(e.cue_activo)],
        ['cue_pista_id', String(e.cue_pista_id)], ['cue_tiempo', f(e.cue_tiempo, 2)],
        ['cue_duracion', f(e.cue_duracion, 2)], ['modo_ruteo_cue', String(e.modo_ruteo_cue)],
        ['onda', lista(512)], ['espectro', lista(48)], ['mensajes', JSON.stringify(mensajes)]
    ];
    return '{' + miembros.map(([k, v]) => '"' + k + '": ' + v).join(', ') + '}';
}

class ServidorSimulado {
    constructor(documento, biblioteca) {
        this.documento = documento;
        this.biblioteca = biblioteca;       // { directorio_raiz, albumes }
        this.motor = nuevoEstadoMotor();
        this.eventos = [];                  // EventoSistema por entregar (una sola vez cada uno)
        this.comandosHttp = [];             // cuerpos recibidos en "/api/comando", ya leídos como JSON
        this.mensajesIpc = [];              // mensajes que la página mandó por su canal IPC
        this.peticionesTelemetria = 0;
        this.estadoCd = null;               // lo que contesta "/api/cd" (sin él, 404)
        this.peticionesCd = [];             // { metodo, cuerpo } de cada petición a "/api/cd"
        this.retrasoTelemetriaMs = 0;       // para simular respuestas lentas
        this.retrasoCargaMs = 0;            // para simular una carga lenta de la pista
        // Con retenerOrdenes el motor simulado guarda cada orden recibida sin
        // aplicarla hasta soltarOrdenes() (un motor que aún no la aplicó); las
        // acciones de ordenesDesoidas no las aplica nunca (una orden que el motor no obedece).
        this.retenerOrdenes = false;
        this.ordenesRetenidas = [];
        this.ordenesDesoidas = new Set();
        this.servidor = null;
        this.puerto = 0;
    }

    get url() { return 'http://127.0.0.1:' + this.puerto + '/'; }

    pistas() {
        return this.biblioteca.albumes.flatMap((a) => a.pistas);
    }

    // El motor simulado obedece cada orden como lo haría el programa.
    aplicarOrden(accion, campos) {
        const m = this.motor;
        switch (accion) {
            case 'play': m.reproduciendo = true; break;
            case 'pause': m.reproduciendo = false; break;
            case 'stop': m.reproduciendo = false; m.tiempo = 0; break;
            case 'seek': case 'posicion': m.tiempo = Number(campos.segundos ?? campos.tiempo ?? 0); break;
            case 'track': {
                const p = this.pistas().find((x) => x.id === campos.id) || this.pistas()[campos.indice] || null;
                m.pista_idx = Number(campos.indice) || 0;
                m.pista_id = p ? p.id : 0;
                // Como el motor: el id cambia al recibir la orden; la pista suena cuando
                // termina de cargarse, y hasta entonces sigue el estado de la anterior.
                const instalar = () => {
                    if (m !== this.motor || m.pista_id !== (p ? p.id : 0)) return;
                    m.duracion = p ? p.duracion_segundos : 0;
                    m.tiempo = 0;
                    m.fin_de_pista = false;
                    m.reproduciendo = true;
                };
                if (this.retrasoCargaMs > 0) setTimeout(instalar, this.retrasoCargaMs);
                else instalar();
                break;
            }
            default: break;
        }
    }

    recibirOrden(accion, campos) {
        if (this.ordenesDesoidas.has(accion)) return;
        if (this.retenerOrdenes) this.ordenesRetenidas.push([accion, campos]);
        else this.aplicarOrden(accion, campos);
    }

    soltarOrdenes() {
        this.retenerOrdenes = false;
        for (const [accion, campos] of this.ordenesRetenidas.splice(0)) this.aplicarOrden(accion, campos);
    }

    accionDeCuerpoHttp(cuerpo) {
        const claves = ['play', 'pause', 'stop', 'prev', 'next', 'track', 'seek', 'posicion'];
        return claves.find((k) => cuerpo[k] === true) || Object.keys(cuerpo)[0] || '';
    }

    atender(pet, res) {
        const url = new URL(pet.url, 'http://127.0.0.1');
        const responder = (estado, tipo, cuerpo) => {
            res.writeHead(estado, { 'Content-Type': tipo, 'Connection': 'close', 'Cache-Control': 'no-store' });
            res.end(cuerpo);
        };
        let texto = '';
        pet.on('data', (d) => { texto += d; });
        pet.on('end', () => {
            if (url.pathname === '/api/telemetria') {
                this.peticionesTelemetria++;
                // El estado se toma al llegar la petición, como en el programa; la respuesta puede tardar.
                const mensajes = this.eventos.splice(0, this.eventos.length);
                const texto = textoTelemetria(this.motor, mensajes);
                setTimeout(() => responder(200, 'application/json', texto), this.retrasoTelemetriaMs);
            } else if (url.pathname === '/api/albumes') {
                responder(200, 'application/json', JSON.stringify({
                    total_albumes: this.biblioteca.albumes.length, albumes: this.biblioteca.albumes
                }));
            } else if (url.pathname === '/api/comando') {
                let cuerpo = {};
                try { cuerpo = JSON.parse(texto); } catch (e) { cuerpo = { texto_no_json: texto }; }
                this.comandosHttp.push(cuerpo);
                this.recibirOrden(this.accionDeCuerpoHttp(cuerpo), cuerpo);
                responder(200, 'application/json', '{"status":"ok"}');
            } else if (url.pathname === '/prueba/ipc') {
                let m = {};
                try { m = JSON.parse(texto); } catch (e) { m = {}; }
                this.mensajesIpc.push(m);
                this.recibirOrden(m.accion, m);
                responder(200, 'application/json', '{"status":"ok"}');
            } else if (url.pathname === '/api/cd') {
                this.peticionesCd.push({ metodo: pet.method, cuerpo: texto });
                if (this.estadoCd) responder(200, 'application/json', JSON.stringify(this.estadoCd));
                else responder(404, 'text/plain', '');
            } else if (url.pathname.startsWith('/api/')) {
                responder(404, 'text/plain', '');
            } else {
                const inicial = JSON.stringify({
                    directorio_raiz: this.biblioteca.directorio_raiz,
                    total_pistas: this.pistas().length
                });
                const inyeccion = 'window.PUERTO_RIDAZER_NATIVO = ' + this.puerto + ';\n' +
                    'window.BIBLIOTECA_INICIAL = ' + inicial + ';';
                responder(200, 'text/html; charset=UTF-8', this.documento.split(MARCADOR).join(inyeccion));
            }
        });
    }

    iniciar() {
        return new Promise((resolver, rechazar) => {
            this.servidor = http.createServer((p, r) => this.atender(p, r));
            this.servidor.on('error', rechazar);
            this.servidor.listen(0, '127.0.0.1', () => {
                this.puerto = this.servidor.address().port;
                resolver(this);
            });
        });
    }

    detener() {
        return new Promise((resolver) => {
            if (!this.servidor) return resolver();
            this.servidor.closeAllConnections && this.servidor.closeAllConnections();
            this.servidor.close(() => resolver());
        });
    }

    reiniciarRegistro() {
        this.comandosHttp = [];
        this.mensajesIpc = [];
        this.peticionesCd = [];
        this.estadoCd = null;
        this.eventos = [];
        this.motor = nuevoEstadoMotor();
        this.retrasoTelemetriaMs = 0;
        this.retrasoCargaMs = 0;
        this.retenerOrdenes = false;
        this.ordenesRetenidas = [];
        this.ordenesDesoidas = new Set();
    }
}

module.exports = { ServidorSimulado, textoTelemetria, MARCADOR };
