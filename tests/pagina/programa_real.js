// El reproductor de verdad para las pruebas de la página: una biblioteca de
// FLAC cortas etiquetadas hecha con ffmpeg en una carpeta de música privada, y
// el programa arrancado sin pantalla en un entorno propio (HOME, XDG_*, carpeta
// de trabajo y ejecutable enlazado en una carpeta temporal, porque la base de la
// biblioteca vive junto al ejecutable). El puerto lo elige el programa: se lee
// de su línea de consola. Al terminar se para con SIGTERM.
//
//   RIDAZER_BINARIO   el ejecutable compilado
//   RIDAZER_FFMPEG    la orden ffmpeg (si falta, "ffmpeg" del PATH)
//   RIDAZER_PAGINA_FIXTURES  carpeta donde se guarda cada archivo que ffmpeg hizo una
//                     vez (por omisión "fixtures_pagina" junto al ejecutable)
//   RIDAZER_PRUEBA_PULSE_SERVER  servidor de sonido privado de `make test` (opcional;
//                     sin él el programa toca por su dispositivo silencioso)
'use strict';
const { spawn, spawnSync } = require('child_process');
const crypto = require('crypto');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const { ensamblarPagina } = require('../apoyo/ensamblar_pagina');

const PLAZO_ARRANQUE_MS = 90000;   // generoso: máquina de integración cargada
const LINEA_PUERTO = /🌐 \[Servidor HTTP\] Enlazado (?:exitosamente en|en puerto dinámico) http:\/\/127\.0\.0\.1:(\d+)/;
const LINEA_SIN_PANTALLA = 'Sin pantalla: Do Zevovav sigue sin ventana y sirve su página';
const LINEA_VENTANA = 'Ventana de escritorio activa con la página de Do Zevovav';

// Los servicios web cuyas direcciones base son ajustes (RIDAZER_URL_*).
const SERVICIOS_WEB = ['LRCLIB', 'LETRAS_TEXTO', 'TRADUCTOR', 'MYMEMORY', 'ITUNES', 'DEEZER', 'MUSICBRAINZ', 'COVERART',
    'WIKIPEDIA_ES', 'WIKIPEDIA_EN', 'RADIOS', 'VOZ_OPENAI', 'VOZ_ELEVENLABS', 'VOZ_LECTURA'];

function ordenFfmpeg() {
    const f = process.env.RIDAZER_FFMPEG;
    if (f && fs.existsSync(f)) return f;
    const r = spawnSync('sh', ['-c', 'command -v ffmpeg'], { encoding: 'utf8' });
    return r.status === 0 ? r.stdout.trim() : '';
}

// La carpeta de los archivos de prueba ya hechos: ffmpeg hace cada uno una vez por
// compilación y las pruebas se llevan una copia (no un enlace: el programa puede
// reescribir las etiquetas de sus pistas).
function carpetaFixtures() {
    if (process.env.RIDAZER_PAGINA_FIXTURES) return process.env.RIDAZER_PAGINA_FIXTURES;
    const binario = process.env.RIDAZER_BINARIO || path.resolve(__dirname, '..', '..', 'build', 'ridazer');
    return path.join(path.dirname(binario), 'fixtures_pagina');
}

// Deja en `destino` lo que da `ffmpeg argumentos… destino`. El archivo hecho se
// guarda con el nombre de la huella de la orden y su extensión; varias pruebas a
// la vez no se pisan: cada una escribe en un nombre propio y lo renombra.
function crearConFfmpeg(ffmpeg, argumentos, destino) {
    fs.mkdirSync(path.dirname(destino), { recursive: true });
    const extension = path.extname(destino);
    const huella = crypto.createHash('sha256').update(JSON.stringify([ffmpeg, extension, ...argumentos])).digest('hex').slice(0, 32);
    const carpeta = carpetaFixtures();
    const guardado = path.join(carpeta, huella + extension);
    if (!fs.existsSync(guardado)) {
        fs.mkdirSync(carpeta, { recursive: true });
        const provisional = path.join(carpeta, huella + '.' + process.pid + '.' + crypto.randomBytes(4).toString('hex') + extension);
        const r = spawnSync(ffmpeg, ['-hide_banner', '-loglevel', 'error', '-nostdin', '-y', ...argumentos, provisional], { encoding: 'utf8' });
        if (r.status !== 0) {
            fs.rmSync(provisional, { force: true });
            throw new Error('ffmpeg no pudo crear ' + destino + ': ' + r.stderr);
        }
        fs.renameSync(provisional, guardado);
    }
    fs.copyFileSync(guardado, destino);
}

// Una FLAC estéreo de `segundos` con un tono y sus etiquetas.
// `artista_album` (si se da) es el intérprete del disco, como en un recopilatorio.
function crearFlac(ffmpeg, destino, { titulo, artista, album, numero, segundos, frecuencia, tasa, genero, artista_album }) {
    crearConFfmpeg(ffmpeg, ['-f', 'lavfi', '-i', `sine=frequency=${frecuencia}:sample_rate=${tasa}:duration=${segundos}`,
        '-ac', '2', '-c:a', 'flac', '-sample_fmt', 's16',
        '-metadata', 'title=' + titulo, '-metadata', 'artist=' + artista, '-metadata', 'album_artist=' + (artista_album || artista),
        '-metadata', 'album=' + album, '-metadata', 'track=' + numero, '-metadata', 'date=2001',
        ...(genero ? ['-metadata', 'genre=' + genero] : [])], destino);
}

// La biblioteca de prueba: tres intérpretes con un álbum cada uno. Los nombres de
// archivo no siguen el número de pista, para que el orden venga de las etiquetas.
// La pista corta (3 s) muestra el fin de pista; las demás duran lo bastante para
// que ninguna termine mientras una prueba la usa.
const PISTAS_FIXTURE = [
    { artista: 'Andes Trío', album: 'Atardecer', archivo: 'c.flac', titulo: 'Viento del Sur', numero: 1, segundos: 30 },
    { artista: 'Andes Trío', album: 'Atardecer', archivo: 'a.flac', titulo: 'Lago Gutiérrez', numero: 2, segundos: 30 },
    { artista: 'Andes Trío', album: 'Atardecer', archivo: 'b.flac', titulo: 'Cerro Otto', numero: 3, segundos: 30 },
    { artista: 'Bandoneón Club', album: 'Noches', archivo: '02.flac', titulo: 'Milonga Corta', numero: 1, segundos: 3 },
    { artista: 'Bandoneón Club', album: 'Noches', archivo: '01.flac', titulo: 'Tango Largo', numero: 2, segundos: 30 },
    { artista: 'Coro Ñandú', album: 'Río', archivo: 'x.flac', titulo: 'Río Abajo', numero: 1, segundos: 30 },
    { artista: 'Coro Ñandú', album: 'Río', archivo: 'y.flac', titulo: 'Puerto Madryn', numero: 2, segundos: 30 }
];

// Una carátula pequeña (JPEG de un color) junto a las pistas de un álbum.
function crearCaratula(ffmpeg, destino) {
    crearConFfmpeg(ffmpeg, ['-f', 'lavfi', '-i', 'color=c=0x8a1030:s=96x96', '-frames:v', '1'], destino);
}

// Las pistas de prueba y, detrás, las `extras` ({ ..., carpeta } para otra carpeta de
// música; { ..., subcarpeta } para la carpeta del disco dentro de ella, en lugar de
// "intérprete/álbum").
function crearBibliotecaFixture(carpetaMusica, ffmpeg, extras = []) {
    return PISTAS_FIXTURE.concat(extras).map((p, i) => {
        const ruta = path.join(p.carpeta || carpetaMusica, p.subcarpeta || path.join(p.artista_album || p.artista, p.album), p.archivo);
        if (p.caratula) crearCaratula(ffmpeg, path.join(path.dirname(ruta), 'cover.jpg'));
        const tasa = i % 2 === 0 ? 44100 : 48000;
        crearFlac(ffmpeg, ruta, { ...p, frecuencia: 330 + 55 * i, tasa });
        return { ...p, ruta, tasa };
    });
}

// Para la ventana del programa (una pantalla X de prueba): la página ensamblada
// con un relevo que pide a un servidor del bucle local los mensajes que otra
// página (Chromium) mandó a su window.ipc y los entrega por el canal IPC de la
// ventana. Sólo corre donde está el canal de WebKit, no en Chromium.
function guionRelevoIpc(puerto) {
    return '<script>(function () {\n' +
        '  if (!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc)) return;\n' +
        '  setInterval(function () {\n' +
        "    fetch('http://127.0.0.1:" + puerto + "/siguientes').then(function (r) { return r.json(); })\n" +
        '      .then(function (l) { l.forEach(function (m) { window.ipc.postMessage(m); }); }).catch(function () {});\n' +
        '  }, 100);\n' +
        '})();</script>\n';
}

class RelevoIpc {
    constructor() { this.cola = []; this.pedidos = 0; this.servidor = null; this.puerto = 0; }
    iniciar() {
        return new Promise((resolver, rechazar) => {
            this.servidor = http.createServer((pet, res) => {
                this.pedidos++;
                const lista = this.cola.splice(0, this.cola.length);
                res.writeHead(200, { 'Content-Type': 'application/json', 'Access-Control-Allow-Origin': '*', 'Connection': 'close' });
                res.end(JSON.stringify(lista));
            });
            this.servidor.on('error', rechazar);
            this.servidor.listen(0, '127.0.0.1', () => { this.puerto = this.servidor.address().port; resolver(this); });
        });
    }
    detener() { return new Promise((r) => (this.servidor ? this.servidor.close(() => r()) : r())); }
}

class ProgramaReal {
    // `pantalla`: el DISPLAY de una pantalla X de prueba para abrir la ventana del programa.
    constructor(binario, { pantalla = null } = {}) {
        this.binario = binario;
        this.pantalla = pantalla;
        this.raiz = fs.mkdtempSync(path.join(os.tmpdir(), 'ridazer-pagina-'));
        this.home = path.join(this.raiz, 'home');
        this.run = path.join(this.raiz, 'run');
        this.trabajo = path.join(this.raiz, 'trabajo');
        this.musica = path.join(this.home, 'Music');
        // Una carpeta de dispositivos vacía: ningún lector óptico del equipo.
        this.dispositivos = path.join(this.raiz, 'dispositivos');
        for (const d of [this.home, this.run, this.trabajo, this.musica, this.dispositivos, path.join(this.raiz, 'bin')]) {
            fs.mkdirSync(d, { recursive: true });
        }
        fs.chmodSync(this.run, 0o700);
        this.ejecutable = path.join(this.raiz, 'bin', 'ridazer');
        try { fs.linkSync(binario, this.ejecutable); } catch (e) { fs.copyFileSync(binario, this.ejecutable); }
        fs.chmodSync(this.ejecutable, 0o755);
        this.salida = '';
        this.proceso = null;
        this.puerto = 0;
        this.codigo = null;
        this.pistas = [];
    }

    get url() { return 'http://127.0.0.1:' + this.puerto + '/'; }

    // Antes de iniciar (con pantalla): la ventana carga la página con el relevo
    // de IPC; lo que se ponga en `relevo.cola` llega a su canal IPC.
    async instalarRelevoIpc() {
        this.relevo = await new RelevoIpc().iniciar();
        const pagina = ensamblarPagina();
        const fin = pagina.lastIndexOf('</body>');
        const carpeta = path.join(this.trabajo, 'interfaz_escritorio');
        fs.mkdirSync(carpeta, { recursive: true });
        fs.writeFileSync(path.join(carpeta, 'index.html'),
            pagina.slice(0, fin) + guionRelevoIpc(this.relevo.puerto) + pagina.slice(fin));
        return this.relevo;
    }

    crearBiblioteca(ffmpeg, extras = []) {
        this.pistas = crearBibliotecaFixture(this.musica, ffmpeg, extras);
        return this.pistas;
    }

    entorno() {
        const pulso = process.env.RIDAZER_PRUEBA_PULSE_SERVER;
        const e = {
            HOME: this.home,
            XDG_RUNTIME_DIR: this.run,
            XDG_CONFIG_HOME: path.join(this.home, '.config'),
            XDG_DATA_HOME: path.join(this.home, '.local', 'share'),
            XDG_CACHE_HOME: path.join(this.home, '.cache'),
            TMPDIR: this.raiz,
            RIDAZER_CARPETA_DISPOSITIVOS: this.dispositivos,
            // Sin servidor privado, ninguno: ni el del usuario ni uno lanzado a demanda.
            PULSE_SERVER: pulso || ('unix:' + path.join(this.raiz, 'sin-servidor-de-sonido')),
            NO_AT_BRIDGE: '1'
        };
        if (process.env.PATH) e.PATH = process.env.PATH;
        if (this.pantalla) {
            // La vista web de la ventana: nada sale del bucle local.
            e.DISPLAY = this.pantalla;
            e.MESA_SHADER_CACHE_DISABLE = 'true';
        }
        // Ningún servicio web de fuera (el enriquecedor pregunta solo, en cuanto hay calma): las
        // direcciones base y los proxies del guion de pruebas, o un puerto cerrado del bucle local.
        for (const servicio of SERVICIOS_WEB) {
            const clave = 'RIDAZER_URL_' + servicio;
            e[clave] = process.env[clave] || 'http://127.0.0.1:9';
        }
        for (const clave of ['http_proxy', 'https_proxy', 'HTTP_PROXY', 'HTTPS_PROXY'])
            e[clave] = process.env[clave] || 'http://127.0.0.1:9';
        e.no_proxy = e.NO_PROXY = '127.0.0.1,localhost,::1';
        // Encima, los servidores de mentira de cada prueba.
        Object.assign(e, this.entornoExtra || {});
        return e;   // sin DISPLAY (salvo la pantalla de prueba) ni WAYLAND_DISPLAY
    }

    // Arranca y espera el puerto, la línea de «sin pantalla» y el escaneo de la biblioteca.
    // Tras `detener` arranca otra vez sobre la misma carpeta, con la salida en blanco.
    async iniciar() {
        this.salida = '';
        this.codigo = null;
        this.proceso = spawn(this.ejecutable, [], { cwd: this.trabajo, env: this.entorno(), stdio: ['ignore', 'pipe', 'pipe'] });
        const anotar = (d) => { this.salida += d.toString('utf8'); };
        this.proceso.stdout.on('data', anotar);
        this.proceso.stderr.on('data', anotar);
        this.terminado = new Promise((resolver) => {
            this.proceso.on('exit', (codigo, senal) => {
                this.codigo = codigo !== null ? codigo : 128 + (os.constants.signals[senal] || 0);
                resolver(this.codigo);
            });
        });
        await this.esperarSalida(() => LINEA_PUERTO.test(this.salida), 'el puerto del servidor HTTP');
        this.puerto = Number(LINEA_PUERTO.exec(this.salida)[1]);
        if (this.pantalla) await this.esperarSalida(() => this.salida.includes(LINEA_VENTANA), 'la ventana');
        else await this.esperarSalida(() => this.salida.includes(LINEA_SIN_PANTALLA), 'la línea de «sin pantalla»');
        await this.esperarSalida(() => /\d+ pistas indexadas en disco/.test(this.salida), 'el escaneo de la biblioteca');
        return this;
    }

    async esperarSalida(condicion, descripcion, plazo = PLAZO_ARRANQUE_MS) {
        const fin = Date.now() + plazo;
        while (!condicion()) {
            if (this.codigo !== null) throw new Error('El programa terminó (' + this.codigo + ') antes de ' + descripcion + ':\n' + this.salida);
            if (Date.now() > fin) throw new Error('Tiempo agotado esperando ' + descripcion + ':\n' + this.salida);
            await new Promise((r) => setTimeout(r, 50));
        }
    }

    // Las líneas «▶ [Motor Audio Instantáneo] Pista #id: ruta» que el programa escribió, en orden.
    cargas() {
        const re = /▶ \[Motor Audio Instantáneo\] Pista #(-?\d+): ([^\n]*)/g;
        const lista = [];
        let m;
        while ((m = re.exec(this.salida)) !== null) lista.push({ id: Number(m[1]), ruta: m[2] });
        return lista;
    }

    async telemetria() {
        const r = await fetch(this.url + 'api/telemetria');
        return r.json();
    }

    async comando(cuerpo) {
        const r = await fetch(this.url + 'api/comando', {
            method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(cuerpo)
        });
        return r.json();
    }

    // Deja el programa callado: pausa mientras suene y espera tres lecturas
    // seguidas sin sonido (una pista que otra prueba pidió puede terminar de
    // cargarse después de la pausa y empezar a sonar).
    async callar(plazo = 10000) {
        const fin = Date.now() + plazo;
        for (let quietas = 0; quietas < 3;) {
            if (Date.now() > fin) throw new Error('el programa sigue sonando');
            if ((await this.telemetria()).reproduciendo) {
                quietas = 0;
                await this.comando({ pause: true });
            } else {
                quietas++;
            }
            await new Promise((r) => setTimeout(r, 200));
        }
    }

    // SIGTERM y la espera del fin; SIGKILL si no termina. Da el código de salida.
    async detener(plazo = 30000) {
        if (this.relevo) await this.relevo.detener();
        if (!this.proceso) return null;
        if (this.codigo === null) {
            this.proceso.kill('SIGTERM');
            // El reloj del plazo se quita al terminar: pendiente, dejaría a node esperándolo.
            let reloj = null;
            const temporizador = new Promise((r) => { reloj = setTimeout(r, plazo, 'plazo'); });
            const fin = await Promise.race([this.terminado, temporizador]);
            clearTimeout(reloj);
            if (fin === 'plazo') {
                this.proceso.kill('SIGKILL');
                await this.terminado;
                return null;
            }
        }
        return this.codigo;
    }

    limpiar() {
        // Los procesos de la vista web pueden tardar un poco más que el programa en
        // irse y, con la máquina cargada, seguir escribiendo su caché unos segundos.
        // Una carpeta temporal que no se deja borrar no es un fallo de la prueba.
        for (let intento = 0; ; intento++) {
            try {
                fs.rmSync(this.raiz, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
                return;
            } catch (e) {
                if (intento >= 2) {
                    console.error('⚠️ [Pruebas] No se pudo borrar ' + this.raiz + ': ' + e.message);
                    return;
                }
            }
        }
    }
}

// Tras cada prueba: cierra sus contextos del navegador y pausa el programa.
async function cerrarTrasPrueba(contextos, programa) {
    while (contextos.length > 0) await contextos.pop().close().catch(() => {});
    if (programa && programa.codigo === null) await programa.comando({ pause: true }).catch(() => {});
}

// Al final: cierra el navegador y para el programa (su carpeta se borra si
// terminó limpio; si no, se muestra su salida). Da 0 si terminó limpio y sin
// registro de fallo; si no, su código o el motivo.
async function cerrarAlFinal(navegador, programa) {
    if (navegador) await navegador.close();
    if (!programa) return 0;
    const codigo = await programa.detener();
    const registroFallo = fs.existsSync(path.join(programa.trabajo, 'ridazer_crash.log'));
    if (codigo === 0 && !registroFallo) {
        programa.limpiar();
        return 0;
    }
    console.log(programa.salida);
    return registroFallo ? 'dejó un registro de fallo (código ' + codigo + ')' : codigo;
}

// Lo que necesita una prueba de la página con el programa: el ejecutable, la
// orden ffmpeg, el Chromium dado y la carpeta de las capturas; `falta` dice qué
// no está (null si está todo).
function requisitosPruebaPrograma(chromium) {
    const binario = process.env.RIDAZER_BINARIO || path.resolve(__dirname, '..', '..', 'build', 'ridazer');
    const capturas = process.env.RIDAZER_PAGINA_CAPTURAS || path.join(os.tmpdir(), 'ridazer-capturas');
    const ffmpeg = ordenFfmpeg();
    const falta = !fs.existsSync(binario) ? 'falta el ejecutable ' + binario
        : !ffmpeg ? 'falta la orden ffmpeg'
            : !fs.existsSync(chromium) ? 'falta ' + chromium : null;
    return { binario, capturas, ffmpeg, falta };
}

// Registra los ganchos de un archivo de pruebas de la página contra el programa
// de verdad y da su estado compartido: `falta` (por qué saltar las pruebas, o
// null), `capturas`, `programa` y `navegador` (listos tras el `before`) y
// `abrirPagina`, que abre la página del programa en un contexto nuevo (cerrado
// tras cada prueba).
//   preparar(programa, ffmpeg)  crea la biblioteca y lo demás antes de arrancar
//                               (por omisión, la biblioteca de prueba)
//   argumentosNavegador         argumentos extra de Chromium
// Al final para el programa y exige que termine limpio y sin registro de fallo.
function prepararPruebaPrograma({ preparar = null, argumentosNavegador = [] } = {}) {
    const { before, afterEach, after } = require('node:test');
    const assert = require('node:assert/strict');
    const comun = require('./navegador_prueba');
    const requisitos = requisitosPruebaPrograma(comun.CHROMIUM);
    const estado = { ...requisitos, programa: null, navegador: null, contextos: [] };

    before(async () => {
        if (requisitos.falta) return;
        // Un gancho del nivel del archivo puede correr en cuanto se registra: se
        // deja que el archivo de pruebas termine de cargarse antes de usarlo.
        await new Promise((r) => setImmediate(r));
        fs.mkdirSync(requisitos.capturas, { recursive: true });
        estado.programa = new ProgramaReal(requisitos.binario);
        if (preparar) await preparar(estado.programa, requisitos.ffmpeg);
        else estado.programa.crearBiblioteca(requisitos.ffmpeg);
        await estado.programa.iniciar();
        estado.navegador = await comun.lanzarNavegador(argumentosNavegador);
    });
    afterEach(() => cerrarTrasPrueba(estado.contextos, estado.programa));
    after(async () => {
        assert.equal(await cerrarAlFinal(estado.navegador, estado.programa), 0, 'el programa termina limpio');
    });

    // Abre la página del programa. Nada sale del programa salvo las direcciones
    // que empiezan por `permitir` (lista); lo demás se anota en `fuera` y se
    // aborta, o se contesta con lo que dé `responderFuera(url)` (si da algo).
    // Las órdenes POST a "/api/comando" quedan en `ordenes`.
    //   movil, escala   teléfono (390 × 844) y su escala de píxel
    //   ignorar         errores de consola que no cuentan
    //   antes(contexto, pagina)  se llama antes de cargar la página
    //   esperar         'artistas' (por omisión), 'temas' (la tabla abierta) o null
    estado.abrirPagina = async ({ movil = false, escala = 1, permitir = [], contexto: opcionesExtra = {},
        ignorar = /Failed to load resource|ERR_FAILED/, antes = null, esperar = 'artistas', responderFuera = null } = {}) => {
        const programa = estado.programa;
        const contexto = await estado.navegador.newContext({ ...comun.opcionesContexto(movil, escala), ...opcionesExtra });
        estado.contextos.push(contexto);
        const fuera = [];
        await contexto.route((u) => !u.href.startsWith(programa.url) && !permitir.some((p) => u.href.startsWith(p)),
            (ruta) => {
                fuera.push(ruta.request().url());
                const r = responderFuera ? responderFuera(new URL(ruta.request().url())) : null;
                return r ? ruta.fulfill(r) : ruta.abort();
            });
        const pagina = await contexto.newPage();
        const errores = [];
        comun.vigilarErrores(pagina, errores, ignorar);
        const ordenes = [];
        pagina.on('request', (p) => {
            if (p.method() === 'POST' && new URL(p.url()).pathname === '/api/comando') {
                try { ordenes.push(JSON.parse(p.postData())); } catch (e) { ordenes.push({ texto_no_json: p.postData() }); }
            }
        });
        if (antes) await antes(contexto, pagina);
        await pagina.goto(programa.url);
        if (esperar === 'artistas') await pagina.waitForSelector('#contenedor-albums .artist-card', { timeout: 30000 });
        else if (esperar === 'temas') await comun.abrirTablaDeTemas(pagina, 30000);
        return { contexto, pagina, errores, ordenes, fuera };
    };
    return estado;
}

// Para un bloque de pruebas (llamar dentro de su describe): un segundo programa
// con su ventana en la pantalla X de prueba `pantalla` y el relevo de IPC, así lo
// que una página de Chromium manda a su window.ipc llega al canal IPC de esa
// ventana. Usa el navegador y los contextos de `estado` (de prepararPruebaPrograma).
// `abrirPagina` abre la página de ese programa con ese window.ipc; cada mensaje
// queda además en window.__mensajesIpc (`mensajes()` los da).
function prepararProgramaConVentana(estado, pantalla, { extras = [] } = {}) {
    const { before, after } = require('node:test');
    const assert = require('node:assert/strict');
    const comun = require('./navegador_prueba');
    const ventana = { programa: null, relevo: null };

    before(async () => {
        ventana.programa = new ProgramaReal(estado.binario, { pantalla });
        ventana.programa.crearBiblioteca(estado.ffmpeg, extras);
        ventana.relevo = await ventana.programa.instalarRelevoIpc();
        await ventana.programa.iniciar();
        await ventana.programa.esperarSalida(() => ventana.relevo.pedidos > 0, 'la ventana pide al relevo');
    });
    after(async () => {
        assert.equal(await cerrarAlFinal(null, ventana.programa), 0, 'el programa con ventana termina limpio');
    });

    //   ignorar   errores de consola que no cuentan
    //   esperar   'artistas' (por omisión), 'temas' (la tabla abierta) o null
    ventana.abrirPagina = async ({ ignorar = /Failed to load resource|ERR_FAILED/, esperar = 'artistas' } = {}) => {
        const programa = ventana.programa;
        const contexto = await estado.navegador.newContext(comun.opcionesContexto(false, 1));
        estado.contextos.push(contexto);
        await contexto.route((u) => !u.href.startsWith(programa.url), (ruta) => ruta.abort());
        await contexto.exposeBinding('__relevarIpc', (fuente, texto) => { ventana.relevo.cola.push(texto); });
        await contexto.addInitScript(() => {
            window.__mensajesIpc = [];
            window.ipc = { postMessage(t) { window.__mensajesIpc.push(JSON.parse(t)); window.__relevarIpc(t); } };
        });
        const pagina = await contexto.newPage();
        const errores = [];
        comun.vigilarErrores(pagina, errores, ignorar);
        await pagina.goto(programa.url);
        if (esperar === 'artistas') await pagina.waitForSelector('#contenedor-albums .artist-card', { timeout: 30000 });
        else if (esperar === 'temas') await comun.abrirTablaDeTemas(pagina, 30000);
        return { contexto, pagina, errores, mensajes: () => pagina.evaluate(() => window.__mensajesIpc) };
    };
    return ventana;
}

module.exports = { ProgramaReal, ordenFfmpeg, crearConFfmpeg, PISTAS_FIXTURE, cerrarTrasPrueba, cerrarAlFinal, requisitosPruebaPrograma,
    prepararPruebaPrograma, prepararProgramaConVentana };
