import com.android.providers.media.NativeApi;
import java.io.File;
import java.io.IOException;
import java.io.RandomAccessFile;
import java.nio.file.Files;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.atomic.AtomicInteger;

/**
 * Drives all 27 native methods through the real JVM (run with -Xcheck:jni): detection,
 * thumbnails, records, saving, reopening, clustering, key faces and matching, the thread
 * binding and the three modes.
 *
 * <p>Usage: NativeApiTest PHOTO_DIR WORK_DIR. Prints "N passed, M failed".
 */
public final class NativeApiTest {
  private static final int RECORD = 8002;
  private static int passed;
  private static int failed;

  private static void check(boolean condition, String what) {
    if (condition) {
      passed++;
    } else {
      failed++;
      System.out.println("FAIL: " + what);
    }
  }

  public static void main(String[] args) throws Exception {
    File photos = new File(args[0]);
    File work = new File(args[1]);
    File dir1 = new File(work, "one");
    File dir2 = new File(work, "two");
    dir1.mkdirs();
    dir2.mkdirs();

    check(NativeApi.createFaceCacheMgr(dir1.getPath(), null) == 0, "null second directory");
    check(!new File(dir1, "facedata").exists(), "no file opened for a refused cache");
    check(NativeApi.createFaceCacheMgr(dir1.getPath(), new File(work, "absent").getPath()) == 0,
        "missing second directory");
    int cache = NativeApi.createFaceCacheMgr(dir1.getPath(), dir2.getPath());
    check(cache != 0, "cache manager");
    check(NativeApi.createFR(0, 0, 0) == 0, "face manager without cache");

    int scanner = NativeApi.createFR(cache, 0, 0);
    check(scanner != 0, "scanning face manager");
    List<Integer> saved = scan(scanner, cache, photos, dir1);
    badInputs(scanner, work, photos);
    threadBinding(scanner);
    NativeApi.destroyFR(scanner);

    // Records survive closing and reopening the files.
    NativeApi.destroyFaceCacheMgr(cache);
    cache = NativeApi.createFaceCacheMgr(dir1.getPath(), dir2.getPath());
    check(cache != 0, "reopened cache manager");
    check(new File(dir1, "facedata").length() >= (long) RECORD * saved.size(),
        "records on storage");

    storableIds(photos, new File(work, "ids"));
    pathsBeyondTheBasicPlane(photos, new File(work, "paths"));

    cluster(cache, saved);
    match(cache, saved);
    scanningThreads(cache, photos);
    NativeApi.destroyFaceCacheMgr(cache);
    NativeApi.destroyFaceCacheMgr(0);

    System.out.println(passed + " passed, " + failed + " failed");
    System.exit(failed == 0 ? 0 : 1);
  }

  /** Detects and saves every face of the sample photos; returns the ids saved. */
  private static List<Integer> scan(int fr, int cache, File photos, File dir1) {
    List<Integer> ids = new ArrayList<>();
    File[] files = photos.listFiles(file -> file.isFile() && !file.isHidden());
    Arrays.sort(files);
    int portraits = 0;
    for (File photo : files) {
      int count = NativeApi.faceDetect(fr, photo.getPath());
      check(count >= 0 && count <= 40, "face count of " + photo.getName());
      if (photo.getName().startsWith("grace_hopper") && count > 0) portraits++;
      check(NativeApi.getFaceLeft(fr, count) == 0, "face index past the count");
      check(NativeApi.getFaceTop(fr, -1) == 0, "negative face index");
      for (int i = 0; i < count; i++) {
        int left = NativeApi.getFaceLeft(fr, i);
        int right = NativeApi.getFaceRight(fr, i);
        int top = NativeApi.getFaceTop(fr, i);
        int bottom = NativeApi.getFaceBottom(fr, i);
        check(right > left && bottom > top, "rectangle of " + photo.getName());
        if (NativeApi.generateFaceData(fr, i)) {
          int id = ids.size() + 1;
          check(NativeApi.getRawData(fr) != 0, "feature address");
          NativeApi.saveFace(fr, id);
          check(new File(dir1, Integer.toString(id)).length() > 0, "thumbnail " + id);
          ids.add(id);
        } else {
          check(NativeApi.getRawData(fr) == 0, "no feature address after a failed record");
        }
      }
      NativeApi.faceDetectRelease(fr);
      check(NativeApi.getFaceLeft(fr, 0) == 0, "no face after release");
    }
    check(portraits >= 1, "the portrait is found");
    check(NativeApi.generateFaceData(fr, 0) == false, "no face to record after release");
    check(NativeApi.getRawData(fr) == 0, "no stale record after a failed call");
    NativeApi.setFaceThumbnaislSize(fr, 121);
    NativeApi.setFaceThumbnaislSize(fr, 240);
    return ids;
  }

  /** Missing, empty, damaged and oversized photos give no faces; the next photo works. */
  private static void badInputs(int fr, File work, File photos) throws IOException {
    File empty = new File(work, "empty.jpg");
    Files.write(empty.toPath(), new byte[0]);
    File cut = new File(work, "cut.jpg");
    byte[] sound = Files.readAllBytes(new File(photos, "grace_hopper.jpg").toPath());
    Files.write(cut.toPath(), Arrays.copyOf(sound, sound.length / 3));
    File noise = new File(work, "noise.png");
    byte[] junk = new byte[4096];
    for (int i = 0; i < junk.length; i++) junk[i] = (byte) (i * 131 + 7);
    Files.write(noise.toPath(), junk);
    File huge = new File(work, "huge.jpg");
    try (RandomAccessFile file = new RandomAccessFile(huge, "rw")) {
      file.setLength(100_000_001L);
    }
    for (File bad : new File[] {new File(work, "absent.jpg"), empty, cut, noise, huge}) {
      int count = NativeApi.faceDetect(fr, bad.getPath());
      check(count >= 0 && count <= 40, "bounded count for " + bad.getName());
      if (bad != cut) check(count == 0, "no faces in " + bad.getName());
      NativeApi.faceDetectRelease(fr);
    }
    check(NativeApi.faceDetect(fr, null) == 0, "null path");
    int again = NativeApi.faceDetect(fr, new File(photos, "grace_hopper.jpg").getPath());
    check(again > 0, "a sound photo after damaged ones");
    NativeApi.faceDetectRelease(fr);
    huge.delete();
  }

  /**
   * Ids 1 to 268,367 store a thumbnail and a record; any other id stores neither, and the
   * face-data file stays as it was.
   */
  private static void storableIds(File photos, File work) throws IOException {
    File dir1 = new File(work, "one");
    File dir2 = new File(work, "two");
    dir1.mkdirs();
    dir2.mkdirs();
    int cache = NativeApi.createFaceCacheMgr(dir1.getPath(), dir2.getPath());
    int fr = NativeApi.createFR(cache, 0, 0);
    File data = new File(dir1, "facedata");
    boolean face = NativeApi.faceDetect(fr, new File(photos, "grace_hopper.jpg").getPath()) > 0
        && NativeApi.generateFaceData(fr, 0);
    check(face, "a face to store");
    NativeApi.saveFace(fr, 3);
    byte[] before = Files.readAllBytes(data.toPath());
    check(before.length == 4 * RECORD && new File(dir1, "3").length() > 0, "id 3 stored");
    for (int id : new int[] {0, -7, Integer.MIN_VALUE, 268_368, Integer.MAX_VALUE}) {
      NativeApi.saveFace(fr, id);
      check(!new File(dir1, Integer.toString(id)).exists(), "no thumbnail for id " + id);
      check(Arrays.equals(Files.readAllBytes(data.toPath()), before), "no record for id " + id);
    }
    NativeApi.saveFace(fr, 268_367);
    check(new File(dir1, "268367").length() > 0, "thumbnail of the last id");
    check(data.length() == 268_368L * RECORD, "record of the last id");
    try (RandomAccessFile file = new RandomAccessFile(data, "r")) {
      byte[] last = new byte[RECORD];
      file.seek(268_367L * RECORD);
      file.readFully(last);
      check(Arrays.equals(last, Arrays.copyOfRange(before, 3 * RECORD, 4 * RECORD)),
          "the last id holds the face's record");
    }
    NativeApi.faceDetectRelease(fr);
    NativeApi.destroyFR(fr);
    NativeApi.destroyFaceCacheMgr(cache);
  }

  /**
   * Folders and photos named with characters outside the Basic Multilingual Plane are
   * opened under their own names.
   */
  private static void pathsBeyondTheBasicPlane(File photos, File work) throws IOException {
    String emoji = "\uD83D\uDE00";  // one character, a surrogate pair in Java
    File dir1 = new File(work, "faces " + emoji);
    File dir2 = new File(work, emoji + "\uD834\uDD1E keys");
    dir1.mkdirs();
    dir2.mkdirs();
    File photo = new File(dir1, "grace " + emoji + ".jpg");
    Files.copy(new File(photos, "grace_hopper.jpg").toPath(), photo.toPath());
    int cache = NativeApi.createFaceCacheMgr(dir1.getPath(), dir2.getPath());
    check(cache != 0, "cache manager in folders named with emoji");
    check(new File(dir1, "facedata").exists() && new File(dir2, "facedata").exists(),
        "face-data files in the folders named with emoji");
    int fr = NativeApi.createFR(cache, 0, 0);
    int count = NativeApi.faceDetect(fr, photo.getPath());
    check(count > 0, "faces of a photo named with an emoji: " + count);
    if (count > 0 && NativeApi.generateFaceData(fr, 0)) {
      NativeApi.saveFace(fr, 1);
      check(new File(dir1, "1").length() > 0, "thumbnail in the folder named with an emoji");
      check(new File(dir1, "facedata").length() == 2 * RECORD, "record in its face-data file");
    }
    NativeApi.faceDetectRelease(fr);
    NativeApi.destroyFR(fr);
    NativeApi.destroyFaceCacheMgr(cache);
  }

  /** Every face-manager method answers only on the creating thread. */
  private static void threadBinding(int fr) throws InterruptedException {
    AtomicInteger answers = new AtomicInteger();
    Thread other = new Thread(() -> {
      answers.addAndGet(NativeApi.faceDetect(fr, "/nonexistent"));
      answers.addAndGet(NativeApi.getGroupCount(fr));
      answers.addAndGet(NativeApi.getRawData(fr));
      answers.addAndGet(NativeApi.generateFaceData(fr, 0) ? 1 : 0);
      answers.addAndGet(NativeApi.loadGroup(fr, new int[] {1}, 1, false));
      NativeApi.destroyFR(fr);  // refused: fr stays usable below
    });
    other.start();
    other.join();
    check(answers.get() == 0, "other threads are refused");
    check(NativeApi.getGroupCount(fr) == 0, "the creator still answers");
  }

  /** Mode 1: the ungrouped set from records and from fresh features, groups read back. */
  private static void cluster(int cache, List<Integer> saved) {
    int fr = NativeApi.createFR(cache, 1, 3);
    check(fr != 0, "clustering face manager");
    check(NativeApi.faceDetect(fr, "/nonexistent") == 0, "no detection in mode 1");
    check(NativeApi.getGroupCount(fr) == 0, "no groups before createGroups");
    int[] ids = saved.stream().mapToInt(Integer::intValue).toArray();
    NativeApi.prepareUngroupedData(fr, ids, ids, ids.length + 5);  // count cut to the arrays
    NativeApi.createGroups(fr);
    int groups = NativeApi.getGroupCount(fr);
    check(ids.length == 0 || groups >= 1, "groups built");
    int members = 0;
    for (int g = 0; g < groups; g++) {
      for (int f = 0; f < NativeApi.getFaceCount(fr, g); f++) {
        check(saved.contains(NativeApi.getFaceId(fr, g, f)), "known item id");
        members++;
      }
    }
    check(members == Math.min(ids.length, 3), "every face of the set in one group");
    check(NativeApi.getFaceCount(fr, groups) == 0, "group index past the count");
    check(NativeApi.groupMatchEx(fr, 0, -1) == 0, "no loaded group");
    NativeApi.destroyGroups(fr);
    NativeApi.createGroups(fr);
    check(NativeApi.getGroupCount(fr) == 0, "destroyGroups empties the set");
    NativeApi.destroyFR(fr);

    int small = NativeApi.createFR(cache, 1, 1);
    int scanner = NativeApi.createFR(cache, 0, 0);
    if (!saved.isEmpty() && scanner != 0) {
      NativeApi.faceDetect(scanner, "/nonexistent");
      check(NativeApi.addFaceDataToUngrouped(small, 0, 1234) == 0, "item id 0 refused");
    }
    NativeApi.destroyFR(scanner);
    NativeApi.destroyFR(small);
  }

  /** Any other mode: loaded groups, key faces and the three scores. */
  private static void match(int cache, List<Integer> saved) {
    int fr = NativeApi.createFR(cache, 2, 0);
    check(fr != 0, "matching face manager");
    if (saved.size() < 2) {
      check(false, "two saved faces to match");
      NativeApi.destroyFR(fr);
      return;
    }
    NativeApi.addAsKeyFace(cache, saved.get(0), 7);
    NativeApi.addAsKeyFace(cache, 100_000, 8);  // no such record: file 2 unchanged
    int key = NativeApi.loadGroup(fr, new int[] {7}, 1, true);
    int all = NativeApi.loadGroup(fr, saved.stream().mapToInt(Integer::intValue).toArray(),
        saved.size(), false);
    check(key != 0 && all != 0, "groups loaded");
    check(NativeApi.loadGroup(fr, null, 1, false) == 0, "null ids");
    check(NativeApi.loadGroup(fr, new int[] {1}, 0, false) == 0, "count 0");
    int self = NativeApi.groupMatch(fr, key, all);
    check(self > 0 && self <= 10000, "a face matches its own group: " + self);
    check(NativeApi.groupMatch(fr, key, 0) == 0, "missing group");
    check(NativeApi.faceGroupMatch(fr, 0, all) == 0, "missing feature");
    check(NativeApi.groupMatchEx(fr, all, 0) == 0, "no built groups in match mode");
    NativeApi.unLoadGroup(fr, key);
    NativeApi.unLoadGroup(fr, all);
    NativeApi.unLoadGroup(fr, 0);
    NativeApi.destroyFR(fr);
  }

  /** Several scanning threads share one cache manager and get the same records. */
  private static void scanningThreads(int cache, File photos) throws Exception {
    String photo = new File(photos, "grace_hopper.jpg").getPath();
    int threads = 4;
    int[] counts = new int[threads];
    Thread[] workers = new Thread[threads];
    for (int t = 0; t < threads; t++) {
      final int slot = t;
      workers[t] = new Thread(() -> {
        int fr = NativeApi.createFR(cache, 0, 0);
        for (int round = 0; round < 3 && fr != 0; round++) {
          int n = NativeApi.faceDetect(fr, photo);
          if (n > 0 && NativeApi.generateFaceData(fr, 0)) {
            NativeApi.saveFace(fr, 1000 + slot * 10 + round);
            counts[slot]++;
          }
          NativeApi.faceDetectRelease(fr);
        }
        NativeApi.destroyFR(fr);
      });
      workers[t].start();
    }
    for (Thread worker : workers) worker.join();
    for (int t = 0; t < threads; t++) check(counts[t] == 3, "thread " + t + " saved 3 records");
  }
}
