// Banco del coste de la página abierta: el programa de verdad con una biblioteca
// pequeña, medido en tres estados durante 10 s cada uno: en reposo con la
// biblioteca a la vista, sonando con la biblioteca a la vista y sonando con el
// visor a la vista.
//   - La ventana: el programa con su ventana en una pantalla X de prueba (Xvfb,
//     dibujo por software) y sus procesos de la vista web; se suma la CPU del
//     programa y de todos sus descendientes.
//   - Chromium sin pantalla: el programa sin ventana y su página en Chromium; se
//     mide el proceso que dibuja la página (renderer) y el de la GPU.
// La CPU sale de /proc/<pid>/stat (tiempo de usuario y de sistema), en % de un
// núcleo. Informa la mediana de varias vueltas junto a su objetivo; no falla
// por lentitud.
//
//   RIDAZER_BINARIO         el ejecutable (por omisión build/ridazer)
//   RIDAZER_FFMPEG          la orden ffmpeg (por omisión la del PATH)
//   RIDAZER_PRUEBA_DISPLAY  una pantalla X ya abierta (si no, se abre un Xvfb propio)
//   RIDAZER_BANCO_VUELTAS   vueltas por estado (3 por omisión)
//   RIDAZER_BANCO_SEGUNDOS  segundos por medida (10 por omisión)
//   RIDAZER_BANCO_PARTES    'ventana', 'chromium' o ambas (por omisión)
//   RIDAZER_BANCO_DETALLE   1: escribe también la CPU de cada proceso medido
//   RIDAZER_BANCO_FUENTES   1: el programa sin ventana sirve la página ensamblada
//                           ahora de interfaz_escritorio/ (para comparar cambios de
//                           la página sin recompilar); la ventana siempre la carga así
'use strict';
const { spawn, spawnSync } = require('child_process');
const fs = require('fs');
const http = require('http');
const path = require('path');

const PRUEBAS = path.resolve(__dirname, '..', 'tests', 'pagina');
const comun = require(path.join(PRUEBAS, 'navegador_prueba'));
const { ProgramaReal, requisitosPruebaPrograma } = require(path.join(PRUEBAS, 'programa_real'));
const { ensamblarPagina } = require(path.resolve(__dirname, '..', 'tests', 'apoyo', 'ensamblar_pagina'));

const VUELTAS = Math.max(1, Number(process.env.RIDAZER_BANCO_VUELTAS) || 3);
const SEGUNDOS = Math.max(1, Number(process.env.RIDAZER_BANCO_SEGUNDOS) || 10);
const PARTES = (process.env.RIDAZER_BANCO_PARTES || 'ventana,chromium').split(',');
const ASENTAR_MS = 2500;
const TICKS = Number(spawnSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).stdout) || 100;
// Una pista larga: ninguna medida llega a su final.
const PISTA_LARGA = { artista: 'Orquesta Banco', album: 'Larga', archivo: 'larga.flac', titulo: 'Pista Larga', numero: 1, segundos: 240 };

const dormir = (ms) => new Promise((r) => setTimeout(r, ms));
function mediana(v) {
    const o = v.slice().sort((a, b) => a - b);
    return o.length % 2 ? o[(o.length - 1) / 2] : (o[o.length / 2 - 1] + o[o.length / 2]) / 2;
}

// --- /proc ---
function leerStat(pid) {
    try {
        const s = fs.readFileSync('/proc/' + pid + '/stat', 'utf8');
        const campos = s.slice(s.lastIndexOf(')') + 2).split(' ');
        return { ppid: Number(campos[1]), ticks: Number(campos[11]) + Number(campos[12]) };
    } catch (e) {
        return null;
    }
}

function nombreProceso(pid) {
    try { return fs.readFileSync('/proc/' + pid + '/comm', 'utf8').trim(); } catch (e) { return String(pid); }
}

function lineaOrden(pid) {
    try { return fs.readFileSync('/proc/' + pid + '/cmdline', 'utf8').split('\0').join(' '); } catch (e) { return ''; }
}

// El proceso y todos sus descendientes.
function descendientes(raiz) {
    const hijos = new Map();
    for (const nombre of fs.readdirSync('/proc')) {
        if (!/^\d+$/.test(nombre)) continue;
        const st = leerStat(nombre);
        if (!st) continue;
        if (!hijos.has(st.ppid)) hijos.set(st.ppid, []);
        hijos.get(st.ppid).push(Number(nombre));
    }
    const todos = [raiz];
    for (let i = 0; i < todos.length; i++) todos.push(...(hijos.get(todos[i]) || []));
    return todos;
}

// % de un núcleo de cada grupo de procesos durante SEGUNDOS. `grupos`: nombre → () => [pid].
async function medirCpu(grupos) {
    const pids = {};
    const antes = {};
    for (const [nombre, elegir] of Object.entries(grupos)) {
        pids[nombre] = elegir();
        antes[nombre] = new Map(pids[nombre].map((p) => [p, leerStat(p)]).filter(([, s]) => s));
    }
    const t0 = process.hrtime.bigint();
    await dormir(SEGUNDOS * 1000);
    const s = Number(process.hrtime.bigint() - t0) / 1e9;
    const r = {};
    for (const nombre of Object.keys(grupos)) {
        let ticks = 0;
        const detalle = [];
        for (const [pid, st0] of antes[nombre]) {
            const st1 = leerStat(pid);
            if (!st1) {
                // Un proceso que se fue a media medida (p. ej. la vista web caída) deja la cifra por debajo de la real.
                console.error('⚠️ [Banco Coste Página] ' + nombre + ': el proceso ' + pid + ' (' + nombreProceso(pid) + ') terminó durante la medida');
                continue;
            }
            ticks += st1.ticks - st0.ticks;
            if (st1.ticks > st0.ticks) detalle.push(nombreProceso(pid) + ' ' + ((st1.ticks - st0.ticks) / TICKS / s * 100).toFixed(1) + ' %');
        }
        if (process.env.RIDAZER_BANCO_DETALLE === '1') console.log('   · ' + nombre + ': ' + detalle.join(', '));
        r[nombre] = ticks / TICKS / s * 100;
    }
    return r;
}

// --- Pantalla X propia ---
async function abrirPantalla() {
    if (process.env.RIDAZER_PRUEBA_DISPLAY) return { pantalla: process.env.RIDAZER_PRUEBA_DISPLAY, cerrar() {} };
    for (let n = 140; n < 180; n++) {
        if (fs.existsSync('/tmp/.X11-unix/X' + n) || fs.existsSync('/tmp/.X' + n + '-lock')) continue;
        const xvfb = spawn('Xvfb', [':' + n, '-screen', '0', '1280x880x24', '-nolisten', 'tcp'], { stdio: 'ignore' });
        const fin = Date.now() + 5000;
        while (!fs.existsSync('/tmp/.X11-unix/X' + n) && xvfb.exitCode === null && Date.now() < fin) await dormir(50);
        if (xvfb.exitCode === null && fs.existsSync('/tmp/.X11-unix/X' + n)) {
            return { pantalla: ':' + n, cerrar() { xvfb.kill('SIGTERM'); } };
        }
        xvfb.kill('SIGKILL');
    }
    throw new Error('no se pudo abrir una pantalla Xvfb');
}

// --- Órdenes a la página de la ventana ---
// La ventana carga la página ensamblada con un guion que espera órdenes de este
// servidor del bucle local (una petición abierta a la vez: nada gira mientras
// no hay orden) y las ejecuta.
class OrdenesVentana {
    constructor() { this.pendientes = []; this.espera = null; this.servidor = null; this.puerto = 0; }
    iniciar() {
        return new Promise((resolver, rechazar) => {
            this.servidor = http.createServer((pet, res) => {
                res.setHeader('Access-Control-Allow-Origin', '*');
                res.setHeader('Connection', 'close');
                const entregar = () => { res.end(JSON.stringify(this.pendientes.shift())); this.espera = null; };
                if (this.pendientes.length > 0) entregar();
                else this.espera = entregar;
            });
            this.servidor.on('error', rechazar);
            this.servidor.listen(0, '127.0.0.1', () => { this.puerto = this.servidor.address().port; resolver(this); });
        });
    }
    enviar(orden) {
        this.pendientes.push(orden);
        if (this.espera) this.espera();
    }
    guion() {
        return '<script>(function () {\n' +
            "  if (!(window.webkit && window.webkit.messageHandlers)) return;\n" +
            '  function pedir() {\n' +
            "    fetch('http://127.0.0.1:" + this.puerto + "/orden').then(function (r) { return r.json(); })\n" +
            '      .then(function (o) { if (o && o.vista) conmutarVista(o.vista); pedir(); })\n' +
            '      .catch(function () { setTimeout(pedir, 1000); });\n' +
            '  }\n' +
            "  window.addEventListener('load', pedir);\n" +
            '})();</script>\n';
    }
    detener() {
        if (this.espera) this.espera();
        return new Promise((r) => (this.servidor ? this.servidor.close(() => r()) : r()));
    }
}

async function idPistaLarga(programa) {
    const albumes = await (await fetch(programa.url + 'api/albumes')).json();
    return albumes.albumes.flatMap((a) => a.pistas).find((t) => t.titulo === PISTA_LARGA.titulo).id;
}

async function esperarSonando(programa, sonando) {
    await comun.esperarQue(async () => !!(await programa.telemetria()).reproduciendo === sonando,
        sonando ? 'la pista sonando' : 'la pista en pausa', 30000);
}

// Los tres estados, en orden: `vista(v)` pone la vista; `grupos` lo que se mide.
async function medirEstados(programa, vista, grupos, medidas) {
    const id = await idPistaLarga(programa);
    for (let vuelta = 0; vuelta < VUELTAS; vuelta++) {
        await vista('biblioteca');
        await programa.comando({ pause: true });
        await esperarSonando(programa, false);
        await dormir(ASENTAR_MS);
        medidas.reposo.push(await medirCpu(grupos));
        await programa.comando({ track: true, id });
        await esperarSonando(programa, true);
        await dormir(ASENTAR_MS);
        medidas.sonando.push(await medirCpu(grupos));
        await vista('espectral');
        await dormir(ASENTAR_MS);
        medidas.visor.push(await medirCpu(grupos));
    }
    await programa.comando({ pause: true });
}

async function bancoVentana(req) {
    const pantalla = await abrirPantalla();
    const ordenes = await new OrdenesVentana().iniciar();
    const programa = new ProgramaReal(req.binario, { pantalla: pantalla.pantalla });
    // Las variables de la vista web y de Mesa del que lanza el banco pasan al programa (para comparar modos de dibujo).
    programa.entornoExtra = Object.fromEntries(Object.entries(process.env).filter(([k]) => /^(WEBKIT_|MESA_|LIBGL_|GALLIUM_)/.test(k)));
    const medidas = { reposo: [], sonando: [], visor: [] };
    try {
        programa.crearBiblioteca(req.ffmpeg, [PISTA_LARGA]);
        const pagina = ensamblarPagina();
        const fin = pagina.lastIndexOf('</body>');
        const carpeta = path.join(programa.trabajo, 'interfaz_escritorio');
        fs.mkdirSync(carpeta, { recursive: true });
        fs.writeFileSync(path.join(carpeta, 'index.html'), pagina.slice(0, fin) + ordenes.guion() + pagina.slice(fin));
        await programa.iniciar();
        await programa.esperarSalida(() => ordenes.espera !== null, 'la página de la ventana cargada');
        // La vista web termina de arrancar (biblioteca, carátulas, fuentes) antes de medir.
        await dormir(10000);
        const vista = async (v) => { ordenes.enviar({ vista: v }); await dormir(300); };
        const pid = programa.proceso.pid;
        await medirEstados(programa, vista, { ventana: () => descendientes(pid) }, medidas);
    } finally {
        await ordenes.detener();
        const codigo = await programa.detener();
        if (codigo === 0) programa.limpiar();
        pantalla.cerrar();
    }
    return medidas;
}

async function bancoChromium(req) {
    const programa = new ProgramaReal(req.binario);
    const medidas = { reposo: [], sonando: [], visor: [] };
    let navegador = null;
    try {
        programa.crearBiblioteca(req.ffmpeg, [PISTA_LARGA]);
        if (process.env.RIDAZER_BANCO_FUENTES === '1') {
            const carpeta = path.join(programa.trabajo, 'interfaz_escritorio');
            fs.mkdirSync(carpeta, { recursive: true });
            fs.writeFileSync(path.join(carpeta, 'index.html'), ensamblarPagina());
        }
        await programa.iniciar();
        navegador = await comun.lanzarNavegador();
        const contexto = await navegador.newContext(comun.opcionesContexto(false));
        await contexto.route((u) => !u.href.startsWith(programa.url), (r) => r.abort());
        const pagina = await contexto.newPage();
        await pagina.goto(programa.url);
        await pagina.waitForSelector('#contenedor-albums .artist-card', { timeout: 30000 });
        await dormir(3000);
        const deTipo = (tipo) => () => descendientes(process.pid).filter((p) => lineaOrden(p).includes('--type=' + tipo));
        const vista = (v) => pagina.evaluate((x) => conmutarVista(x), v);
        await medirEstados(programa, vista, { renderer: deTipo('renderer'), gpu: deTipo('gpu-process'),
            programa: () => [programa.proceso.pid] }, medidas);
    } finally {
        if (navegador) await navegador.close();
        const codigo = await programa.detener();
        if (codigo === 0) programa.limpiar();
    }
    return medidas;
}

function informar(titulo, medidas, filas) {
    console.log('📊 [Banco Coste Página] ' + titulo + ' (% de un núcleo en ' + SEGUNDOS + ' s, mediana de ' + VUELTAS + ' vueltas)');
    const estados = [['reposo', 'En reposo, biblioteca a la vista'], ['sonando', 'Sonando, biblioteca a la vista'],
        ['visor', 'Sonando, visor a la vista']];
    for (const [clave, nombre] of estados) {
        for (const [grupo, objetivos] of filas) {
            const v = medidas[clave].map((m) => m[grupo]);
            const m = mediana(v);
            const objetivo = objetivos[clave];
            console.log('   ' + (nombre + ' • ' + grupo).padEnd(50) + m.toFixed(1).padStart(7) + ' %' +
                '   [' + v.map((x) => x.toFixed(1)).join(' ') + ']' +
                (objetivo === undefined ? '' : '   (objetivo < ' + objetivo + ' %' + (m < objetivo ? ', cumplido)' : ', NO cumplido)')));
        }
    }
}

async function principal() {
    const req = requisitosPruebaPrograma(comun.CHROMIUM);
    if (req.falta) {
        console.log('⚠️ [Banco Coste Página] No se mide: ' + req.falta);
        return;
    }
    if (PARTES.includes('ventana')) {
        if (spawnSync('sh', ['-c', 'command -v Xvfb']).status !== 0 && !process.env.RIDAZER_PRUEBA_DISPLAY) {
            console.log('⚠️ [Banco Coste Página] Sin Xvfb: la ventana no se mide');
        } else {
            informar('Ventana (programa y vista web, Xvfb)', await bancoVentana(req),
                [['ventana', { reposo: 5, sonando: 60 }]]);
        }
    }
    if (PARTES.includes('chromium')) {
        informar('Chromium sin pantalla', await bancoChromium(req),
            [['renderer', { reposo: 2, sonando: 10 }], ['gpu', {}], ['programa', {}]]);
    }
}

principal().catch((e) => {
    console.error('❌ [Banco Coste Página] ' + (e && e.stack ? e.stack : e));
    process.exit(1);
});
